# Provider constants. One set per edition; the defaults are the demo edition,
# which points at the fake provider on loopback (tools/fake_provider.py).
set(KVT_EDITION_NAME "demo" CACHE STRING "Edition name shown in the about page")
set(KVT_STAT_HOST "localhost:18443" CACHE STRING "Statistics server host (host[:port])")
set(KVT_FALLBACK_ADDRESS "127.0.0.2:18443" CACHE STRING "Internal fallback address of the statistics server (IPv4[:port])")
set(KVT_WEB_HOST "localhost:18080" CACHE STRING "Provider web host (news feed, updates)")
set(KVT_PORTAL_HOST "127.0.0.3" CACHE STRING "Local portal host")
set(KVT_PORTAL_NAME "Демо-портал" CACHE STRING "Local portal name")
set(KVT_MAIL_HOST "localhost" CACHE STRING "Mail host")
set(KVT_FEED1 "Демо-юмор - Приколы|http://localhost:18080/humour.xml" CACHE STRING "First default feed (a humour site): caption|url")
set(KVT_FEED2 "Демо-портал - Новости|http://localhost:18080/demo-feed.xml" CACHE STRING "Second default feed (a portal's main news): caption|url")
# The provider's own feed is built into the feed menu; a tree configured
# when it was also the first default feed gets the new default.
if(KVT_FEED1 MATCHES "/adm-rss-news\\.php$")
  string(REGEX REPLACE "^[^|]*\\|(http://[^/]*)/.*$" "Демо-юмор - Приколы|\\1/humour.xml" _feed1 "${KVT_FEED1}")
  set(KVT_FEED1 "${_feed1}" CACHE STRING "First default feed (a humour site): caption|url" FORCE)
endif()
set(KVT_PROVIDER_NAME "ООО «Демо-Связь»" CACHE STRING "Provider name")
set(KVT_REQUISITES "ИНН 0000000000, КПП 000000000, р/с 00000000000000000000" CACHE STRING "Provider requisites")
set(KVT_CONTACTS "Тел.: +7 (000) 000-00-00; поддержка: support@localhost" CACHE STRING "Provider contacts")
set(KVT_DEVELOPER_LINE "Разработка: команда kvtquelt" CACHE STRING "Developer line")
include(${CMAKE_CURRENT_LIST_DIR}/EditionProviderCa.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/EditionUpdate.cmake)
# Support page addresses; by default built from the hosts above.
set(KVT_SUPPORT_PORTAL_URL "http://${KVT_PORTAL_HOST}/" CACHE STRING "Local portal address (support page)")
set(KVT_SUPPORT_STAT_URL "https://${KVT_STAT_HOST}/" CACHE STRING "Web statistics address (support page)")
set(KVT_SUPPORT_MAIL_URL "https://${KVT_MAIL_HOST}/webmail/" CACHE STRING "Web mail address (support page)")
# The provider's payment page (the low-balance alarm and the tray menu); empty for none.
set(KVT_PAYMENT_URL "http://${KVT_WEB_HOST}/pay/" CACHE STRING "Payment page address; empty when the edition has none")

configure_file(${CMAKE_CURRENT_LIST_DIR}/edition.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/edition.h @ONLY)
