# The CA the statistics server's certificate may chain to besides the
# system's roots. Its certificate goes into the program as PEM text
# (KVT_EXTRA_CA_PEM), so an installed binary needs no file of the build.
#
# KVT_EXTRA_CA_BUNDLE names a PEM file whose certificates are embedded. Left
# empty, the demo and test editions make a provider CA with its key and the
# fake provider's server certificate in KVT_PROVIDER_CA_DIR (kept when
# already there); other editions then trust the system's roots alone.
#
# Runs in script mode too (tests/core/tst_editionproviderca.cpp), where it
# writes the text it would embed to extra-ca.pem in the current folder:
#   cmake -DKVT_EDITION_NAME=NAME [-DKVT_EXTRA_CA_BUNDLE=PEM] -P cmake/EditionProviderCa.cmake
set(KVT_EXTRA_CA_BUNDLE "" CACHE FILEPATH
    "PEM of CAs trusted besides the system roots, embedded; empty: the demo and test editions make one")
# Trees configured when the presets named the CA file the fake provider made
# at run time: that file is the build's own CA now.
if(KVT_EXTRA_CA_BUNDLE STREQUAL "${CMAKE_BINARY_DIR}/fake-provider/ca.pem")
  set(KVT_EXTRA_CA_BUNDLE "" CACHE FILEPATH
      "PEM of CAs trusted besides the system roots, embedded; empty: the demo and test editions make one" FORCE)
endif()
set(KVT_PROVIDER_CA_DIR "${CMAKE_BINARY_DIR}/provider-ca" CACHE PATH
    "Demo and test editions: folder of the provider CA and the fake provider's certificate, made when missing")

include(${CMAKE_CURRENT_LIST_DIR}/DemoCa.cmake)

set(KVT_EXTRA_CA_PEM "")
set(KVT_PROVIDER_CA_MADE "")
if(KVT_EXTRA_CA_BUNDLE)
  set(_ca_file ${KVT_EXTRA_CA_BUNDLE})
elseif(KVT_EDITION_NAME MATCHES "^(demo|test)$")
  set(_dir ${KVT_PROVIDER_CA_DIR})
  set(_ca_file ${_dir}/ca.pem)
  kvt_make_demo_ca(${_dir} "kvtquelt demo provider CA (not for real use)" _fresh_ca)
  if(_fresh_ca OR NOT EXISTS ${_dir}/server.pem OR NOT EXISTS ${_dir}/server.key)
    # Not 127.0.0.2: there the fallback address is checked against the
    # statistics host's name, and the tests reach it to see that.
    file(WRITE ${_dir}/server.ext
         "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
         "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n")
    kvt_openssl(${_dir} "the demo provider's certificate" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out server.key)
    kvt_openssl(${_dir} "the demo provider's certificate" req -new -key server.key -subj "/CN=localhost" -out server.csr)
    kvt_openssl(${_dir} "the demo provider's certificate" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial ca.srl
                         -days 825 -sha256 -extfile server.ext -out server.pem)
  endif()
  file(REMOVE ${_dir}/server.csr)
  set(KVT_PROVIDER_CA_MADE ${_dir})
endif()

if(_ca_file)
  if(NOT EXISTS ${_ca_file})
    message(FATAL_ERROR "KVT_EXTRA_CA_BUNDLE: ${_ca_file} does not exist")
  endif()
  file(READ ${_ca_file} KVT_EXTRA_CA_PEM)
  if(NOT KVT_EXTRA_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "KVT_EXTRA_CA_BUNDLE: ${_ca_file} holds no PEM certificate")
  endif()
  if(KVT_EXTRA_CA_PEM MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "KVT_EXTRA_CA_BUNDLE: ${_ca_file} holds a private key; give the certificates alone")
  endif()
  if(KVT_EXTRA_CA_PEM MATCHES "\\)kvtpem")
    message(FATAL_ERROR "KVT_EXTRA_CA_BUNDLE: ${_ca_file} holds text that ends the embedded literal")
  endif()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ca_file})
  endif()
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  file(WRITE ${CMAKE_BINARY_DIR}/extra-ca.pem "${KVT_EXTRA_CA_PEM}")
endif()
