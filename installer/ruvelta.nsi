; Ruvelta's Windows installer: per machine, Spanish texts, upgrade in place, silent install and uninstall.
;   makensis -DVERSION=1.0.0 -DPRODUCT=Ruvelta -DPUBLISHER=<company> -DCOPYRIGHT_YEAR=<year> -DWEBSITE=<url>
;            -DPROGRAM=<Ruvelta.exe> -DGUIDE=<guide folder> -DPOLICIES=<templates folder>
;            -DSETUP_HELPER=<setup_helper.exe>
;            -DDEFAULT_SERVER=<the program's built-in server address> -DOUTFILE=<setup.exe>
;            [-DSIGN=<command that signs the file %1 in place>] ruvelta.nsi
; The build (installer/CMakeLists.txt) gives the product, the maker and the version, the same as the program's.
;
; Command line of the installer, besides NSIS's own /S (silent) and /D=<folder> (last, never quoted):
;   /AUTOSTART=1  start Ruvelta when a user logs on      /AUTOSTART=0  do not
;   Without it a first install turns the start on, and an upgrade keeps what the installed copy had.
;   /SERVIDOR=<url>  the company's server, written into the settings file when there is none yet
;   /AUTOENVIO=1  the desk sends what Kredanto leaves in the outbox by itself   /AUTOENVIO=0  only by its buttons
;   Without it a first install leaves the sending to the buttons, and an upgrade keeps the desk's choice.
;   /PERMITIR_ANTERIOR  install this version over a newer one
; The uninstaller takes /S, and _?=<program folder> to run in place and return only when done.
; Exit codes: 0 done, 1 cancelled by the user, 2 failed (or a bad option, or a work folder that is unsafe to open to
; users, or a program folder whose path a user could change), 3 Ruvelta was still open after the wait (silent mode)
; or the user would not close it, 4 a newer version is installed (silent mode, without /PERMITIR_ANTERIOR), 5 the new
; program could not be put in place (the installed one was put back).

Unicode true
; A file that cannot be written ends in the error flag, which the script checks, never in a skipped file.
AllowSkipFiles on
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include WordFunc.nsh
!include nsDialogs.nsh

!define SUPPORT_EMAIL "soporte@ruvelta.mx"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruvelta"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Ruvelta"
!define PROGRAM_FILE "Ruvelta.exe"
!define UNINSTALLER_FILE "Desinstalar.exe"
!define GUIDE_FOLDER "Guia"
!define GUIDE_PAGE "guia.html"
; The administrative templates, laid out as a policy store is, for an administrator to copy into the domain's.
!define POLICIES_FOLDER "PolicyDefinitions"
; What the program puts in its folder, for the helper that removes a copy installed elsewhere.
!define PROGRAM_ENTRIES '"${PROGRAM_FILE}" "${PROGRAM_FILE}.nuevo" "${PROGRAM_FILE}.anterior" "${UNINSTALLER_FILE}" "${GUIDE_FOLDER}" "${POLICIES_FOLDER}"'
!define SHORTCUT_FOLDER "$SMPROGRAMS\Ruvelta"
; The program's fixed folders: it reads its settings from the first and never creates it.
!define SETTINGS_FOLDER "C:\Pavesca"
!define WORK_ROOT "C:\Ruvelta"
; Every folder the program works in, each after the one that holds it, for the helper.
!define WORK_FOLDERS '"${SETTINGS_FOLDER}" "${WORK_ROOT}" "${WORK_ROOT}\out" "${WORK_ROOT}\send" "${WORK_ROOT}\err" "${WORK_ROOT}\in" "${WORK_ROOT}\in\respaldo" "${WORK_ROOT}\registro"'
; How a running copy is recognised and asked to end.
!define INSTANCE_MUTEX "10D73234-C9F7-4C2D-BC7E-39B5820AF456"
!define MAIN_WINDOW_CAPTION "Ruvelta - KredantoPro 2020"
!define CLOSE_WAIT_MS 120000  ; a job under way finishes before the program closes
!define EXIT_FAILED 2
!define EXIT_STILL_RUNNING 3
!define EXIT_NEWER_INSTALLED 4
!define EXIT_PROGRAM_NOT_REPLACED 5
; The helper's own exit codes (setup_helper.cpp).
!define HELPER "$PLUGINSDIR\setup_helper.exe"
!define HELPER_NOT_A_SERVER_ADDRESS 4
!define HELPER_FOLDER_IS_REPARSE_POINT 11
!define HELPER_FOLDER_OWNED_BY_ANOTHER 12
!define HELPER_FOLDER_REFUSED 13
!define HELPER_FOLDER_OPEN_TO_USERS 14
!define HELPER_NOT_STARTED 20

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; The uninstaller is signed before it is packed, the installer once it is written; a failure stops the build.
  !uninstfinalize '${SIGN}' = 0
  !finalize '${SIGN}' = 0
!endif
InstallDir "$PROGRAMFILES64\Ruvelta"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUnInstDetails show

Var previousInstallFolder
Var serverAddress       ; written into a new settings file; empty: none is written
Var serverAddressBox
Var closedRunningCopy   ; 1 when the installer closed Ruvelta, which an interactive upgrade starts again
Var autoSendChoice      ; 1 or 0 from /AUTOENVIO=; empty: the desk's choice stays as it is
Var finishNote          ; added to the last page: Ruvelta was closed and not started again

!define MUI_ABORTWARNING
!define MUI_ICON "${PROGRAM_ICON}"
!define MUI_UNICON "${PROGRAM_ICON}"

!define MUI_WELCOMEPAGE_TEXT "Este asistente instala Ruvelta ${VERSION}, el programa que envía al servidor de su empresa la cartera y los diseños de tickets que genera Kredanto, y descarga los recibos de pago de sus cobradores.$\r$\n$\r$\nSi ya tiene Ruvelta instalado, se actualizará conservando su configuración de conexión y los archivos de las carpetas de trabajo.$\r$\n$\r$\nPulse Siguiente para continuar."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
Page custom ServerPage ServerPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Ruvelta quedó instalado.$\r$\n$\r$\nÁbralo desde el menú Inicio, carpeta Ruvelta; allí está también la Guía de uso. La primera vez, cada usuario escribe la llave de conexión de su empresa en la pestaña Conexión y pulsa Guardar. La configuración se guarda en ${SETTINGS_FOLDER} y los archivos de Kredanto se toman de ${WORK_ROOT}\out.$finishNote"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Se quitarán de este equipo el programa Ruvelta, sus accesos del menú Inicio, su inicio automático y su registro en la lista de programas.$\r$\nSe conservan la configuración de conexión (${SETTINGS_FOLDER}\ieMST) y todos los archivos de las carpetas de trabajo (${WORK_ROOT}\out, send, err e in) y la bitácora (${WORK_ROOT}\registro)."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SPANISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalación de ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "© ${COPYRIGHT_YEAR} ${PUBLISHER}"

; ---- A running copy: found by its instance mutex, asked to close through its main window ----

!macro RUNNING_COPY_FUNCTIONS un
; $0 = 1 while a copy of Ruvelta runs in this session. A mutex that exists but may not be opened still counts.
Function ${un}FindRunningCopy
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r1 ?e'
  Pop $2
  StrCpy $0 0
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 1
  ${ElseIf} $2 = 5  ; ERROR_ACCESS_DENIED
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Asks the running copy to close as its close box would, then waits for it to end: a job under way ends first.
Function ${un}CloseRunningCopyPolitely
  DetailPrint "Cerrando Ruvelta..."
  StrCpy $3 0
  ${Do}
    System::Call 'user32::FindWindowW(p 0, w "${MAIN_WINDOW_CAPTION}") p .r1'
    ${If} $1 P<> 0
      System::Call 'user32::PostMessageW(p r1, i ${WM_CLOSE}, p 0, p 0)'
    ${EndIf}
    Sleep 500
    IntOp $3 $3 + 500
    Call ${un}FindRunningCopy
    ${If} $3 >= ${CLOSE_WAIT_MS}
      ${ExitDo}
    ${EndIf}
  ${LoopWhile} $0 = 1
FunctionEnd

; Nothing is replaced or removed while the program runs: the user closes it (or lets us close it) or gives up.
Function ${un}MakeSureRuveltaIsClosed
  Call ${un}FindRunningCopy
  ${If} $0 = 0
    Return
  ${EndIf}
  ${If} ${Silent}
    Call ${un}CloseRunningCopyPolitely
  ${Else}
    MessageBox MB_ICONEXCLAMATION|MB_OKCANCEL "Ruvelta está abierto en este equipo y debe cerrarse antes de continuar.$\r$\n$\r$\nPulse Aceptar para cerrarlo ahora (si está enviando o descargando archivos, se cerrará al terminar), o Cancelar para salir sin cambiar nada." IDOK closeIt
    Goto giveUp
    closeIt:
    Call ${un}CloseRunningCopyPolitely
    ${While} $0 = 1
      MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "Ruvelta sigue abierto.$\r$\n$\r$\nCiérrelo con el botón Cerrar de su ventana (o con Detener Servidor en el menú de su icono, junto al reloj) y pulse Reintentar." IDCANCEL giveUp
      Call ${un}FindRunningCopy
    ${EndWhile}
  ${EndIf}
  ${If} $0 = 0
    StrCpy $closedRunningCopy 1
    Return
  ${EndIf}
  giveUp:
  DetailPrint "Ruvelta sigue abierto: el programa no se reemplazó."
  SetErrorLevel ${EXIT_STILL_RUNNING}
  ${If} ${Silent}
    Quit
  ${EndIf}
  Abort "Ruvelta sigue abierto: el programa no se reemplazó."
FunctionEnd
!macroend
!insertmacro RUNNING_COPY_FUNCTIONS ""
!insertmacro RUNNING_COPY_FUNCTIONS "un."

; ---- Install ----

Section "Ruvelta y su guía de uso" SectionProgram
  SectionIn RO

  ; Whatever can stop the install is asked before anything changes. A folder that a user could have made point
  ; elsewhere, or that a user owns, is never changed: what the installer does there would reach wherever it leads.
  ; Nor is a program folder installed where a user could rename or replace a folder of its path.
  Push 'check-folders ${WORK_FOLDERS}'
  Call RunHelper
  Call StopUnlessFolderIsSafe
  StrCpy $R7 ""
  ${If} $previousInstallFolder != $INSTDIR
    StrCpy $R7 $previousInstallFolder
  ${EndIf}
  Push 'check-program-folder "$INSTDIR" "$R7"'
  Call RunHelper
  Call StopUnlessFolderIsSafe
  Call MakeSureRuveltaIsClosed

  ; The settings and work folders, made when missing, each with its own rights and its placeholder.
  Call PrepareWorkFolders
  ; The program folder and every folder made on its way: only administrators change what is in them.
  Push 'program-folder "$INSTDIR"'
  Call RunHelper
  Call StopUnlessFolderIsSafe
  SetOutPath "$INSTDIR"
  ; An uninstall run in place left the uninstaller and its folder to go at the next restart; they stay now.
  Push 'keep-at-restart "$INSTDIR\${UNINSTALLER_FILE}" "$INSTDIR"'
  Call RunHelper
  ${If} $0 != "0"
    DetailPrint "No se pudo cancelar el borrado de $INSTDIR\${UNINSTALLER_FILE} al reiniciar (código $0)."
  ${EndIf}
  Call PutNewProgramInPlace
  RMDir /r "$INSTDIR\${GUIDE_FOLDER}"
  SetOutPath "$INSTDIR\${GUIDE_FOLDER}"
  File "${GUIDE}\*.html" "${GUIDE}\*.png"
  RMDir /r "$INSTDIR\${POLICIES_FOLDER}"
  SetOutPath "$INSTDIR\${POLICIES_FOLDER}"
  File "${POLICIES}\ruvelta.admx"
  SetOutPath "$INSTDIR\${POLICIES_FOLDER}\es-ES"
  File "${POLICIES}\es-ES\ruvelta.adml"
  SetOutPath "$INSTDIR\${POLICIES_FOLDER}\en-US"
  File "${POLICIES}\en-US\ruvelta.adml"
  SetOutPath "$INSTDIR"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"  ; written anew, it takes the folder's rights
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"

  ; A copy that was installed in another folder is replaced by this one; what else is there stays.
  ${If} $previousInstallFolder != ""
  ${AndIf} $previousInstallFolder != $INSTDIR
    Push 'remove-program-files "$previousInstallFolder" ${PROGRAM_ENTRIES}'
    Call RunHelper
    ${If} $0 != "0"
      DetailPrint "No se quitó la copia anterior de $previousInstallFolder (código $0: $1); quite a mano lo que quede."
    ${EndIf}
  ${EndIf}

  RMDir /r "${SHORTCUT_FOLDER}"
  CreateDirectory "${SHORTCUT_FOLDER}"
  CreateShortcut "${SHORTCUT_FOLDER}\Ruvelta.lnk" "$INSTDIR\${PROGRAM_FILE}"
  CreateShortcut "${SHORTCUT_FOLDER}\Guía de uso de Ruvelta.lnk" "$INSTDIR\${GUIDE_FOLDER}\${GUIDE_PAGE}"
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"  ; the next section puts it back when chosen

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  ; Run in place, so that a deployment tool gets the removal's own exit code once it is done.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "mailto:${SUPPORT_EMAIL}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; The program that was replaced; one still running in another user's session goes at the next restart.
  Delete /REBOOTOK "$INSTDIR\${PROGRAM_FILE}.anterior"
SectionEnd

Section "Iniciar Ruvelta al entrar a Windows" SectionAutostart
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${PROGRAM_FILE}"'
SectionEnd

; An interactive upgrade that closed Ruvelta starts it again, through the desktop's shell, so that it runs as the user
; whose session it is and not as the administrator who installed; when that cannot be made sure, it is not started
; and the last page says so.
Section "-StartAgain"
  ${If} $closedRunningCopy = 1
  ${AndIfNot} ${Silent}
    Push 'start-for-session-user "$INSTDIR\${PROGRAM_FILE}"'
    Call RunHelper
    ${If} $0 != "0"
      StrCpy $finishNote "$\r$\n$\r$\nRuvelta se cerró para actualizarlo y no se volvió a abrir: ábralo desde el menú Inicio."
    ${EndIf}
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "El programa, su acceso y su guía de uso en el menú Inicio, y las carpetas ${SETTINGS_FOLDER} y ${WORK_ROOT}."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionAutostart} "Ruvelta se abre solo, junto al reloj, cuando cualquier usuario entra a Windows."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext all
  ReadRegStr $previousInstallFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART=" $R1
  ${If} ${Errors}
    ; An upgrade keeps the log-on start as the installed copy had it.
    ${If} $previousInstallFolder != ""
      ReadRegStr $R2 HKLM "${RUN_KEY}" "${RUN_VALUE}"
      ${If} $R2 == ""
        !insertmacro UnselectSection ${SectionAutostart}
      ${EndIf}
    ${EndIf}
  ${ElseIf} $R1 == "0"
    !insertmacro UnselectSection ${SectionAutostart}
  ${ElseIf} $R1 == "1"
    !insertmacro SelectSection ${SectionAutostart}
  ${Else}
    MessageBox MB_ICONSTOP "Opción no válida: /AUTOSTART=$R1$\r$\nUse /AUTOSTART=1 (iniciar Ruvelta al entrar a Windows) o /AUTOSTART=0 (no iniciarlo)." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}

  InitPluginsDir
  File "/oname=${HELPER}" "${SETUP_HELPER}"
  Call ReadServerOption
  ${IfNot} ${Errors}
    Call IsServerAddress
    ${If} $0 != "0"
      MessageBox MB_ICONSTOP "Opción no válida: /SERVIDOR=$serverAddress$\r$\nEscriba la dirección completa del servidor, con http:// o https:// al principio y sin diagonal al final, por ejemplo /SERVIDOR=https://servidor.empresa.com." /SD IDOK
      SetErrorLevel ${EXIT_FAILED}
      Quit
    ${EndIf}
  ${EndIf}

  ClearErrors
  ${GetOptions} $R0 "/AUTOENVIO=" $autoSendChoice
  ${If} ${Errors}
    StrCpy $autoSendChoice ""
  ${ElseIf} $autoSendChoice != "0"
  ${AndIf} $autoSendChoice != "1"
    MessageBox MB_ICONSTOP "Opción no válida: /AUTOENVIO=$autoSendChoice$\r$\nUse /AUTOENVIO=1 (enviar por sí solo lo que Kredanto deje en la bandeja de salida) o /AUTOENVIO=0 (enviar sólo con los botones)." /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}

  ; Installing an older version over a newer one is asked for (interactive) or refused (silent) unless requested.
  ReadRegStr $R3 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $R3 != ""
    ${VersionCompare} "$R3" "${VERSION}" $R4
    ClearErrors
    ${GetOptions} $R0 "/PERMITIR_ANTERIOR" $R5
    ${If} $R4 = 1
    ${AndIf} ${Errors}
      ${If} ${Silent}
        SetErrorLevel ${EXIT_NEWER_INSTALLED}
        Quit
      ${EndIf}
      MessageBox MB_ICONQUESTION|MB_YESNO|MB_DEFBUTTON2 "En este equipo está instalada la versión $R3 de Ruvelta, más reciente que la que va a instalar (${VERSION}).$\r$\n$\r$\n¿Desea reemplazarla por esta versión anterior?" IDYES keepGoing
      SetErrorLevel 1
      Quit
      keepGoing:
    ${EndIf}
  ${EndIf}
FunctionEnd

; Runs the helper with the arguments on the stack: $0 = its exit code as text, $1 what it printed. nsExec gives
; "error" or "timeout" instead of a code when the helper could not start or did not end: the callers take only the
; helper's own "0" for success.
Function RunHelper
  Exch $R0
  nsExec::ExecToStack '"${HELPER}" $R0'
  Pop $0
  Pop $1
  Pop $R0
FunctionEnd

; $R9 = the message for a helper that ended with $0 when it is not one of its own codes: it could not start.
Function HelperNotStarted
  StrCpy $R9 "No se pudo ejecutar el asistente de la instalación ($0): quizá un antivirus o una directiva de este equipo lo bloquea. La instalación se detuvo sin cambiar nada."
FunctionEnd

; Stops the installation: shows the message in $R9 (only logged in silent mode) and ends with exit code $R8.
Function StopInstall
  MessageBox MB_ICONSTOP $R9 /SD IDOK
  SetErrorLevel $R8
  Abort $R9
FunctionEnd

; After the helper checked a folder: $0 its exit code, $1 the folder that stopped it.
Function StopUnlessFolderIsSafe
  ${If} $0 == "0"
    Return
  ${EndIf}
  StrCpy $R8 ${EXIT_FAILED}
  ${If} $0 == ${HELPER_FOLDER_IS_REPARSE_POINT}
    StrCpy $R9 "La carpeta $1 es un enlace a otro lugar (una unión o un vínculo simbólico), no una carpeta. Por seguridad la instalación se detuvo sin dar permisos en ella: bórrela (lo que está en el lugar al que apunta no se borra) y vuelva a instalar."
  ${ElseIf} $0 == ${HELPER_FOLDER_OWNED_BY_ANOTHER}
    StrCpy $R9 "La carpeta $1 pertenece a un usuario, no a los administradores del equipo. Por seguridad la instalación se detuvo sin dar permisos en ella: revise su contenido, bórrela o haga propietario al grupo Administradores, y vuelva a instalar."
  ${ElseIf} $0 == ${HELPER_FOLDER_OPEN_TO_USERS}
    StrCpy $R9 "Los usuarios de este equipo pueden cambiar, renombrar o reemplazar la carpeta $1. Un programa instalado dentro de ella podría ser reemplazado por otro, que se abriría al entrar cualquier usuario, también los administradores. La instalación se detuvo sin cambiar nada: elija otra carpeta (por ejemplo dentro de Archivos de programa) o deje que sólo los administradores puedan cambiar esa."
  ${ElseIf} $0 == ${HELPER_FOLDER_REFUSED}
    StrCpy $R9 "No se pudo preparar la carpeta $1 (código $0). La instalación se detuvo."
  ${Else}
    Call HelperNotStarted
  ${EndIf}
  Call StopInstall
FunctionEnd

; The work folders, and the server address in a new settings file; an existing one (an upgrade, a reinstall) is left
; as it is.
Function PrepareWorkFolders
  StrCpy $R1 0
  ${If} ${FileExists} "${SETTINGS_FOLDER}\ieMST"
    StrCpy $R1 1
  ${EndIf}
  Push 'work-folders "$serverAddress" ${WORK_FOLDERS}'
  Call RunHelper
  Call StopUnlessFolderIsSafe
  ${If} $autoSendChoice != ""
    Push 'auto-send $autoSendChoice "${SETTINGS_FOLDER}"'
    Call RunHelper
    Call StopUnlessFolderIsSafe
  ${EndIf}
  ${If} $serverAddress == ""
    Return
  ${ElseIf} $R1 = 1
    DetailPrint "Se conserva la configuración de conexión de ${SETTINGS_FOLDER}\ieMST."
  ${Else}
    DetailPrint "Servidor de la empresa: $serverAddress"
  ${EndIf}
FunctionEnd

; The new program is written beside the old one; the old one moves aside, the new one moves in, and when that fails
; the old one moves back: there is always a whole program in place.
Function PutNewProgramInPlace
  Delete "$INSTDIR\${PROGRAM_FILE}.anterior"
  Delete "$INSTDIR\${PROGRAM_FILE}.nuevo"
  ClearErrors
  File "/oname=${PROGRAM_FILE}.nuevo" "${PROGRAM}"
  ${If} ${Errors}
    Delete "$INSTDIR\${PROGRAM_FILE}.nuevo"
    Call ProgramNotReplaced
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    Rename "$INSTDIR\${PROGRAM_FILE}" "$INSTDIR\${PROGRAM_FILE}.anterior"
    ${If} ${Errors}
      Delete "$INSTDIR\${PROGRAM_FILE}.nuevo"
      StrCpy $R8 ${EXIT_STILL_RUNNING}
      StrCpy $R9 "No se pudo reemplazar $INSTDIR\${PROGRAM_FILE}: el programa está en uso (quizá en la sesión de otro usuario de este equipo). Ciérrelo y vuelva a instalar."
      Call StopInstall
    ${EndIf}
  ${EndIf}
  Rename "$INSTDIR\${PROGRAM_FILE}.nuevo" "$INSTDIR\${PROGRAM_FILE}"
  ${If} ${Errors}
    ${If} ${FileExists} "$INSTDIR\${PROGRAM_FILE}.anterior"
      Rename "$INSTDIR\${PROGRAM_FILE}.anterior" "$INSTDIR\${PROGRAM_FILE}"
    ${EndIf}
    Delete "$INSTDIR\${PROGRAM_FILE}.nuevo"
    Call ProgramNotReplaced
  ${EndIf}
FunctionEnd

Function ProgramNotReplaced
  StrCpy $R8 ${EXIT_PROGRAM_NOT_REPLACED}
  StrCpy $R9 "No se pudo poner el nuevo programa en $INSTDIR\${PROGRAM_FILE} (quizá un antivirus lo está revisando, o el disco está lleno). Se dejó el programa que había; vuelva a instalar en unos minutos."
  Call StopInstall
FunctionEnd

; The page of the company's server, for a first install: an upgrade keeps the address of its settings file.
Function ServerPage
  ${If} ${FileExists} "${SETTINGS_FOLDER}\ieMST"
    Abort
  ${EndIf}
  ${If} $serverAddress == ""
    StrCpy $serverAddress "${DEFAULT_SERVER}"
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Servidor de su empresa" "La dirección a la que Ruvelta envía la cartera y de la que descarga los recibos."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "Escriba la dirección del servidor que le dio su empresa, completa y sin diagonal al final, por ejemplo https://servidor.empresa.com.$\r$\n$\r$\nLa llave de conexión no se pide aquí: cada usuario la escribe en la pestaña Conexión de Ruvelta."
  Pop $0
  ${NSD_CreateText} 0 48u 100% 12u "$serverAddress"
  Pop $serverAddressBox
  nsDialogs::Show
FunctionEnd

Function ServerPageLeave
  ${NSD_GetText} $serverAddressBox $serverAddress
  Call IsServerAddress
  ${If} $0 != "0"
    MessageBox MB_ICONEXCLAMATION "«$serverAddress» no es una dirección de servidor.$\r$\n$\r$\nEscríbala completa, con http:// o https:// al principio y sin diagonal al final, por ejemplo https://servidor.empresa.com."
    Abort
  ${EndIf}
FunctionEnd

; $serverAddress = the value of /SERVIDOR= in the command line $R0, quoted or not; the error flag is set when there
; is none. Read here since GetOptions would end the value at its first slash.
Function ReadServerOption
  ClearErrors
  ${WordFind} "$R0" "/SERVIDOR=" "E+1}" $serverAddress
  ${If} ${Errors}
    StrCpy $serverAddress ""
    SetErrors
    Return
  ${EndIf}
  StrCpy $1 $serverAddress 1
  ${If} $1 == '"'
    StrCpy $serverAddress $serverAddress "" 1
    ${WordFind} $serverAddress '"' "+1{" $serverAddress
  ${Else}
    ${WordFind} $serverAddress " " "+1{" $serverAddress
  ${EndIf}
FunctionEnd

; $0 = 0 when $serverAddress can be the server's address, ${HELPER_NOT_A_SERVER_ADDRESS} when not; a helper that could not
; run ends the installer.
Function IsServerAddress
  Push 'check-server "$serverAddress"'
  Call RunHelper
  ${If} $0 != "0"
  ${AndIf} $0 != ${HELPER_NOT_A_SERVER_ADDRESS}
    Call HelperNotStarted
    MessageBox MB_ICONSTOP $R9 /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Quit
  ${EndIf}
FunctionEnd


; Removes the program's own files from a folder, and the folder once empty; anything else there stays. An
; uninstaller run in place (_?=) cannot remove itself: it and its folder go at the next restart.
Function un.RemoveProgramFiles
  Exch $R0
  Delete "$R0\${PROGRAM_FILE}"
  Delete "$R0\${PROGRAM_FILE}.nuevo"     ; left by an upgrade that could not put it in place
  Delete "$R0\${PROGRAM_FILE}.anterior"  ; left by one that replaced a copy still running
  Delete /REBOOTOK "$R0\${UNINSTALLER_FILE}"
  RMDir /r "$R0\${GUIDE_FOLDER}"
  RMDir /r "$R0\${POLICIES_FOLDER}"
  RMDir /REBOOTOK "$R0"
  Pop $R0
FunctionEnd

; ---- Uninstall ----

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Call un.MakeSureRuveltaIsClosed
  ClearErrors
  Delete "$INSTDIR\${PROGRAM_FILE}"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "No se pudo quitar $INSTDIR\${PROGRAM_FILE}: el programa está en uso (quizá en la sesión de otro usuario de este equipo). Ciérrelo y vuelva a desinstalar." /SD IDOK
    SetErrorLevel ${EXIT_STILL_RUNNING}
    Abort "No se pudo quitar el programa: está en uso."
  ${EndIf}
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  RMDir /r "${SHORTCUT_FOLDER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Push $INSTDIR
  Call un.RemoveProgramFiles
  DetailPrint "Se conservan la configuración (${SETTINGS_FOLDER}\ieMST) y los archivos de ${WORK_ROOT}\out, send, err e in."
SectionEnd
