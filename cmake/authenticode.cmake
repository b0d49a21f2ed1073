# Authenticode signatures for what is handed out: Ruvelta.exe, the installer's helper, the uninstaller and the
# installer, signed by osslsigncode with the company's code-signing certificate. The certificate and its password are
# the builder's and never the repository's; the password reaches osslsigncode through its file, so no command line
# that the build runs or prints holds it.
set(RUVELTA_SIGNING_CERTIFICATE "" CACHE FILEPATH
    "The company's code-signing certificate with its private key, a PFX (PKCS#12) file; without it nothing is signed")
set(RUVELTA_SIGNING_PASSWORD_FILE "" CACHE FILEPATH
    "A file holding the certificate's password alone: osslsigncode takes the whole file, less its ending line breaks")
set(RUVELTA_SIGNING_TIMESTAMP_URL "" CACHE STRING
    "An RFC 3161 time-stamp server, so that the signatures stay valid after the certificate expires (optional)")
option(RUVELTA_RELEASE "A build to hand out, which says plainly when its programs are not signed" OFF)

find_program(RUVELTA_OSSLSIGNCODE osslsigncode REQUIRED)
set(RUVELTA_SIGNED OFF)
if(NOT RUVELTA_SIGNING_CERTIFICATE STREQUAL "")
  foreach(file RUVELTA_SIGNING_CERTIFICATE RUVELTA_SIGNING_PASSWORD_FILE)
    if(NOT EXISTS "${${file}}" OR IS_DIRECTORY "${${file}}")
      message(FATAL_ERROR "${file} names no file ('${${file}}'): signing needs the certificate (a PFX file) and a "
                          "file that holds its password")
    endif()
  endforeach()
  set(RUVELTA_SIGNED ON)
  message(STATUS "Signing Ruvelta.exe, the installer's helper, the uninstaller and the installer with "
                 "${RUVELTA_SIGNING_CERTIFICATE}")
elseif(RUVELTA_RELEASE)
  message(WARNING "This release build is NOT SIGNED: no code-signing certificate was given. Windows will warn about "
                  "its installer. Give -DRUVELTA_SIGNING_CERTIFICATE=<company.pfx> "
                  "-DRUVELTA_SIGNING_PASSWORD_FILE=<file holding its password> to sign it.")
endif()

# ruvelta_signing_command(<var> <file> <certificate> <password file> [<time-stamp url>]): the command, as a list, that
# signs <file> in place.
function(ruvelta_signing_command var file certificate password_file)
  set(timestamp_url "${ARGV4}")
  set(${var} ${CMAKE_COMMAND} -DOSSLSIGNCODE=${RUVELTA_OSSLSIGNCODE} -DCERTIFICATE=${certificate}
             -DPASSWORD_FILE=${password_file} -DTIMESTAMP_URL=${timestamp_url} -DPROGRAM_NAME=${PROJECT_NAME}
             -DPROGRAM_URL=${PROJECT_HOMEPAGE_URL} -DFILE=${file} -P ${PROJECT_SOURCE_DIR}/cmake/authenticode_sign.cmake
      PARENT_SCOPE)
endfunction()

# The signing command with this build's certificate.
function(ruvelta_build_signing_command var file)
  ruvelta_signing_command(command ${file} ${RUVELTA_SIGNING_CERTIFICATE} ${RUVELTA_SIGNING_PASSWORD_FILE}
                          "${RUVELTA_SIGNING_TIMESTAMP_URL}")
  set(${var} ${command} PARENT_SCOPE)
endfunction()

# ruvelta_sign_after_build(<target>): the target's program is signed as soon as it is linked, when this build signs.
function(ruvelta_sign_after_build target)
  if(RUVELTA_SIGNED)
    ruvelta_build_signing_command(command $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${command} VERBATIM)
  endif()
endfunction()

# ruvelta_shell_command(<var> <word>...): the words as one command line for sh, each in double quotes, as makensis
# runs its finalize commands.
function(ruvelta_shell_command var)
  set(line "")
  foreach(word IN LISTS ARGN)
    string(REGEX REPLACE "([\"\\$`\\\\])" "\\\\\\1" word "${word}")
    string(APPEND line " \"${word}\"")
  endforeach()
  string(STRIP "${line}" line)
  set(${var} "${line}" PARENT_SCOPE)
endfunction()
