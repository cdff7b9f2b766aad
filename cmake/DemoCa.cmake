# Runs openssl ARGS in DIR; a failure stops the configure, naming WHAT.
#   kvt_openssl(DIR "what" ARGS...)
function(kvt_openssl dir what)
  find_program(KVT_OPENSSL openssl REQUIRED)
  execute_process(COMMAND ${KVT_OPENSSL} ${ARGN} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not make ${what} in ${dir}: openssl ${ARGN}: ${err}")
  endif()
endfunction()

# A self-signed CA for the demo and test editions, made with the openssl
# command in DIR when its certificate or key is missing. Sets OUT_MADE to
# TRUE when it made one (anything it signed before is stale then).
#   kvt_make_demo_ca(DIR "CN text" OUT_MADE)
function(kvt_make_demo_ca dir common_name out_made)
  set(${out_made} FALSE PARENT_SCOPE)
  if(EXISTS ${dir}/ca.pem AND EXISTS ${dir}/ca.key)
    return()
  endif()
  file(MAKE_DIRECTORY ${dir})
  set(what "the CA \"${common_name}\"")
  kvt_openssl(${dir} "${what}" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out ca.key)
  kvt_openssl(${dir} "${what}" req -x509 -new -key ca.key -subj "/CN=${common_name}" -days 3650 -sha256
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca.pem)
  set(${out_made} TRUE PARENT_SCOPE)
endfunction()
