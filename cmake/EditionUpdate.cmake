# Update and provider-information constants of the edition.
#
# KVT_UPDATE_CA names the PEM of the CA whose signatures the program accepts
# for updates; only its certificate (never a key) goes into the program. Left
# empty, a demo CA is made in the build folder with the openssl command; its
# key stays there and signs the fake provider's demo package. Only the demo
# and test editions may do that: anyone with such a build folder could sign
# "updates" that the edition installs.
#
# Runs in script mode too (tests/update/tst_editionca.cpp):
#   cmake -DKVT_EDITION_NAME=NAME [-DKVT_UPDATE_CA=PEM] -P cmake/EditionUpdate.cmake
set(KVT_INSTALLER_PATH "/kvtquelt/kvtquelt.deb" CACHE STRING "Installer path on the provider web host")
set(KVT_UPDATE_CA "" CACHE FILEPATH
    "PEM of the update-signing CA; empty (demo and test editions only): a demo CA made in the build folder")

if(NOT KVT_UPDATE_CA AND NOT KVT_EDITION_NAME MATCHES "^(demo|test)$")
  message(FATAL_ERROR
    "KVT_UPDATE_CA is empty for the edition \"${KVT_EDITION_NAME}\". Only the demo and test editions may "
    "build with an update CA made in the build folder (its key would sign updates). Give this edition the PEM "
    "certificate of its update-signing CA: -DKVT_UPDATE_CA=/path/to/update-ca.pem")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/DemoCa.cmake)

if(KVT_UPDATE_CA)
  set(KVT_UPDATE_CA_FILE ${KVT_UPDATE_CA})
else()
  # Another build may share its folder (the demo package shares the demo's).
  if(NOT KVT_UPDATE_CA_DIR)
    set(KVT_UPDATE_CA_DIR ${CMAKE_BINARY_DIR}/update-ca)
  endif()
  set(KVT_UPDATE_CA_FILE ${KVT_UPDATE_CA_DIR}/ca.pem)
  kvt_make_demo_ca(${KVT_UPDATE_CA_DIR} "kvtquelt demo update CA (not for real use)" _made)
endif()
if(NOT EXISTS ${KVT_UPDATE_CA_FILE})
  message(FATAL_ERROR "KVT_UPDATE_CA: ${KVT_UPDATE_CA_FILE} does not exist")
endif()
file(READ ${KVT_UPDATE_CA_FILE} KVT_UPDATE_CA_PEM)
if(NOT KVT_UPDATE_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "KVT_UPDATE_CA: ${KVT_UPDATE_CA_FILE} holds no PEM certificate")
endif()
if(KVT_UPDATE_CA_PEM MATCHES "PRIVATE KEY")
  message(FATAL_ERROR "KVT_UPDATE_CA: ${KVT_UPDATE_CA_FILE} holds a private key; give the certificate alone")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KVT_UPDATE_CA_FILE})

# The information page. The demo values are invented and say so.
set(KVT_INFO_COMPANY "ООО «Демо-Связь» (вымышленная компания)" CACHE STRING "Company name with its legal form")
set(KVT_INFO_DIRECTOR "Примеров Пример Примерович, действует на основании Устава (демо)" CACHE STRING "Director and basis of authority")
set(KVT_INFO_LEGAL_ADDRESS "000000, Демо-область, г. Примерск, ул. Вымышленная, д. 1" CACHE STRING "Registered address")
set(KVT_INFO_ACTUAL_ADDRESS "000000, Демо-область, г. Примерск, ул. Вымышленная, д. 1, офис 2" CACHE STRING "Actual address")
set(KVT_INFO_INN_KPP "0000000000/000000000" CACHE STRING "INN/KPP")
set(KVT_INFO_BANK "Демо-банк (вымышленный), отделение в г. Примерск" CACHE STRING "Bank and branch")
set(KVT_INFO_BIK "000000000" CACHE STRING "BIK")
set(KVT_INFO_CORR_ACCOUNT "00000000000000000000" CACHE STRING "Correspondent account")
set(KVT_INFO_ACCOUNT "00000000000000000000" CACHE STRING "Company account")
set(KVT_INFO_OGRN "0000000000000" CACHE STRING "OGRN")
set(KVT_INFO_OKVED "00.00.0, 00.00.0" CACHE STRING "OKVED codes")
set(KVT_INFO_OKPO "00000000" CACHE STRING "OKPO")
set(KVT_INFO_OKATO "00000000000" CACHE STRING "OKATO")
set(KVT_INFO_SALES_HOURS1 "Пн-Пт: с 9:00 до 18:00 (демо)" CACHE STRING "Subscriber department: weekday hours")
set(KVT_INFO_SALES_HOURS2 "Сб-Вс: выходной" CACHE STRING "Subscriber department: weekend hours")
set(KVT_INFO_SALES_PHONE "+7 (000) 000-00-01" CACHE STRING "Subscriber department: phone")
set(KVT_INFO_SALES_EMAIL "abon@demo.invalid" CACHE STRING "Subscriber department: e-mail")
set(KVT_INFO_TECH_HOURS1 "Пн-Пт: с 8:00 до 22:00 (демо)" CACHE STRING "Technical department: weekday hours")
set(KVT_INFO_TECH_HOURS2 "Сб-Вс: с 10:00 до 18:00" CACHE STRING "Technical department: weekend hours")
set(KVT_INFO_TECH_PHONE "+7 (000) 000-00-02" CACHE STRING "Technical department: phone")
set(KVT_INFO_TECH_EMAIL "support@demo.invalid" CACHE STRING "Technical department: e-mail")
set(KVT_INFO_SITE_URL "http://www.demo.invalid/" CACHE STRING "Provider web site")
set(KVT_INFO_WEBMAIL_URL "http://mail.demo.invalid/" CACHE STRING "Provider webmail")
set(KVT_INFO_STATWEB_URL "https://stat.demo.invalid/" CACHE STRING "Statistics server web interface")
set(KVT_DEVELOPER_URL "http://dev.demo.invalid/" CACHE STRING "Developer web site")
set(KVT_DEVELOPER_EMAIL "dev@demo.invalid" CACHE STRING "Developer e-mail")
set(KVT_INFO_MAP "${CMAKE_CURRENT_LIST_DIR}/../resources/map_demo.svg" CACHE FILEPATH "Route map picture (474 x 355)")
