# Makes the Windows Installer package: wixl builds it from ruvelta.wxs in a folder that holds the files it names, then
# msibuild sets what wixl cannot say (tables.sql). The package is written whole or not at all.
#   cmake -DWIXL=<wixl> -DMSIBUILD=<msibuild> -DMSIINFO=<msiinfo> -DVERSION=<x.y.z> -DPRODUCT=<name>
#         -DPUBLISHER=<company> -DWEBSITE=<url> -DPROGRAM=<Ruvelta.exe> -DHELPER=<setup_helper.exe> -DICON=<.ico>
#         -DGUIDE=<guide folder> -DPOLICIES=<templates folder> -DWORK=<folder for the build> -DOUTPUT=<pkg.msi>
#         -P build_msi.cmake
cmake_minimum_required(VERSION 3.25)
foreach(setting WIXL MSIBUILD MSIINFO VERSION PRODUCT PUBLISHER WEBSITE PROGRAM HELPER ICON GUIDE POLICIES WORK OUTPUT)
  if("${${setting}}" STREQUAL "")
    message(FATAL_ERROR "build_msi.cmake needs -D${setting}=")
  endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})
set(upgrade_code "{D6E1C4C4-7193-4B05-A77D-5EA00AEEFC53}")  # the same in ruvelta.wxs, for every version
# Every folder the program works in, each after the one that holds it, as the helper takes them.
set(settings_folder "C:\\Pavesca")
set(work_folders "\"C:\\Pavesca\" \"C:\\Ruvelta\" \"C:\\Ruvelta\\out\" \"C:\\Ruvelta\\send\" \"C:\\Ruvelta\\err\"")
string(APPEND work_folders " \"C:\\Ruvelta\\in\" \"C:\\Ruvelta\\in\\respaldo\" \"C:\\Ruvelta\\registro\"")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${said}")
  endif()
  set(said "${said}" PARENT_SCOPE)
endfunction()

# wixl takes sources by relative paths only: the files are laid out in the work folder as ruvelta.wxs names them.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/guide)
file(COPY ${PROGRAM} ${HELPER} ${here}/ruvelta.wxs DESTINATION ${WORK})
file(COPY_FILE ${ICON} ${WORK}/ruvelta.ico)
file(COPY ${POLICIES}/ DESTINATION ${WORK}/policies FILES_MATCHING PATTERN "*.adm?")
file(GLOB guide_files ${GUIDE}/*.html ${GUIDE}/*.png)
file(COPY ${guide_files} DESTINATION ${WORK}/guide)
set(guide "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n<Component Id=\"Guide\" Guid=\"*\" Win64=\"yes\">\n")
string(APPEND guide "<File Id=\"GuidePage\" Name=\"guia.html\" Source=\"guide/guia.html\" KeyPath=\"yes\">"
       "<Shortcut Id=\"GuideShortcut\" Directory=\"ShortcutFolder\" Name=\"Guía de uso de Ruvelta.lnk\"/></File>\n")
set(picture 0)
foreach(file IN LISTS guide_files)
  get_filename_component(name ${file} NAME)
  if(name MATCHES "\\.png$")
    math(EXPR picture "${picture} + 1")
    string(APPEND guide "<File Id=\"GuidePicture${picture}\" Name=\"${name}\" Source=\"guide/${name}\"/>\n")
  endif()
endforeach()
string(APPEND guide "</Component>\n</Include>\n")
file(WRITE ${WORK}/guide.wxi "${guide}")

set(package ${WORK}/ruvelta.msi)
run(${WIXL} -a x64 -D Version=${VERSION} -D Product=${PRODUCT} -D Publisher=${PUBLISHER} -D Website=${WEBSITE}
    -o ${package} ruvelta.wxs)

run(${MSIINFO} export ${package} Component)
if(NOT said MATCHES "\nSetupHelper\t({[0-9A-F-]+})\t")
  message(FATAL_ERROR "wixl gave the helper's component no code:\n${said}")
endif()
set(helper_component ${CMAKE_MATCH_1})

file(READ ${here}/tables.sql statements)
string(REPLACE ";" "\\;" statements "${statements}")  # a statement's own semicolons are not list separators
string(REPLACE "\n" ";" statements "${statements}")
foreach(statement IN LISTS statements)
  if(statement STREQUAL "" OR statement MATCHES "^--")
    continue()
  endif()
  string(REPLACE "@VERSION@" "${VERSION}" statement "${statement}")
  string(REPLACE "@UPGRADE_CODE@" "${upgrade_code}" statement "${statement}")
  string(REPLACE "@HELPER_COMPONENT@" "${helper_component}" statement "${statement}")
  string(REPLACE "@WORK_FOLDERS@" "${work_folders}" statement "${statement}")
  string(REPLACE "@SETTINGS_FOLDER@" "${settings_folder}" statement "${statement}")
  # Not through run(): the statement's semicolons would split it.
  execute_process(COMMAND ${MSIBUILD} ${package} -q "${statement}" RESULT_VARIABLE status ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild could not apply\n  ${statement}\n(${status}): ${said}")
  endif()
endforeach()

# The package's language is the product's, Spanish (wixl writes English's there).
run(${MSIBUILD} ${package} -s "${PRODUCT} ${VERSION}" ${PUBLISHER} "x64\;1034")

file(RENAME ${package} ${OUTPUT})
