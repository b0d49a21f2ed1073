# Signs one Windows program in place with Authenticode (SHA-256) through osslsigncode:
#   cmake -DOSSLSIGNCODE=<osslsigncode> -DCERTIFICATE=<PFX file> -DPASSWORD_FILE=<file> [-DTIMESTAMP_URL=<url>]
#         -DPROGRAM_NAME=<name> -DPROGRAM_URL=<url> -DFILE=<program> -P authenticode_sign.cmake
# The name and the address are what Windows shows of the signature (the name in the administrator's prompt). The
# password is read by osslsigncode from its file, never given on a command line; what osslsigncode says is shown only
# when it fails. The program is replaced only by a whole signed copy.
foreach(setting OSSLSIGNCODE CERTIFICATE PASSWORD_FILE PROGRAM_NAME PROGRAM_URL FILE)
  if("${${setting}}" STREQUAL "")
    message(FATAL_ERROR "authenticode_sign.cmake needs -D${setting}=")
  endif()
endforeach()

set(timestamp)
if(NOT "${TIMESTAMP_URL}" STREQUAL "")
  set(timestamp -ts ${TIMESTAMP_URL})
endif()
# A Windows Installer package is signed with its tables' own hash as well (MsiDigitalSignatureEx), which Windows
# checks too.
set(package_hash)
if(FILE MATCHES "\\.msi$")
  set(package_hash -add-msi-dse)
endif()
set(signed "${FILE}.signing")
file(REMOVE "${signed}")
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${CERTIFICATE} -readpass ${PASSWORD_FILE} -h sha256 -n ${PROGRAM_NAME}
          -i ${PROGRAM_URL} ${timestamp} ${package_hash} -in ${FILE} -out ${signed}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "Could not sign ${FILE} with ${CERTIFICATE} (osslsigncode: ${status}):\n${said}")
endif()
file(RENAME "${signed}" "${FILE}")
