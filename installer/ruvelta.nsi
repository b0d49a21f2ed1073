; Ruvelta's Windows installer: per machine, Spanish texts, upgrade in place, silent install and uninstall.
;   makensis -DVERSION=1.0.0 -DPROGRAM=<Ruvelta.exe> -DGUIDE=<guide folder> -DOUTFILE=<setup.exe> ruvelta.nsi
;
; Command line of the installer, besides NSIS's own /S (silent) and /D=<folder> (last, never quoted):
;   /AUTOSTART=1  start Ruvelta when a user logs on      /AUTOSTART=0  do not
;   Without it a first install turns the start on, and an upgrade keeps what the installed copy had.
; The uninstaller takes /S. Exit codes: 0 done, 1 cancelled by the user, 2 failed (or a bad option),
; 3 Ruvelta was still open after the wait (silent mode) or the user would not close it.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define PUBLISHER "Pavesca"
!define WEBSITE "https://www.ruvelta.mx"
!define SUPPORT_EMAIL "soporte@ruvelta.mx"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruvelta"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Ruvelta"
!define PROGRAM_FILE "Ruvelta.exe"
!define UNINSTALLER_FILE "Desinstalar.exe"
!define GUIDE_FOLDER "Guia"
!define GUIDE_PAGE "guia.html"
!define SHORTCUT_FOLDER "$SMPROGRAMS\Ruvelta"
; The program's fixed folders: it reads its settings from the first and never creates it.
!define SETTINGS_FOLDER "C:\Pavesca"
!define WORK_ROOT "C:\Ruvelta"
; How a running copy is recognised and asked to end.
!define INSTANCE_MUTEX "10D73234-C9F7-4C2D-BC7E-39B5820AF456"
!define MAIN_WINDOW_CAPTION "Ruvelta - KredantoPro 2020"
!define CLOSE_WAIT_MS 120000  ; a job under way finishes before the program closes
; The local group Users by its well-known SID, since its name depends on the system's language.
!define USERS_GROUP "*S-1-5-32-545"
!define EXIT_STILL_RUNNING 3

Name "Ruvelta ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Ruvelta"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUnInstDetails show

Var previousInstallFolder

!define MUI_ABORTWARNING
!define MUI_ICON "${PROGRAM_ICON}"
!define MUI_UNICON "${PROGRAM_ICON}"

!define MUI_WELCOMEPAGE_TEXT "Este asistente instala Ruvelta ${VERSION}, el programa que envía al servidor de su empresa la cartera y los diseños de tickets que genera Kredanto, y descarga los recibos de pago de sus cobradores.$\r$\n$\r$\nSi ya tiene Ruvelta instalado, se actualizará conservando su configuración de conexión y los archivos de las carpetas de trabajo.$\r$\n$\r$\nPulse Siguiente para continuar."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Ruvelta quedó instalado.$\r$\n$\r$\nÁbralo desde el menú Inicio, carpeta Ruvelta; allí está también la Guía de uso. La configuración se guarda en ${SETTINGS_FOLDER} y los archivos de Kredanto se toman de ${WORK_ROOT}\out."
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Se quitarán de este equipo el programa Ruvelta, sus accesos del menú Inicio, su inicio automático y su registro en la lista de programas.$\r$\nSe conservan la configuración de conexión (${SETTINGS_FOLDER}\ieMST) y todos los archivos de las carpetas de trabajo (${WORK_ROOT}\out, send, err e in)."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "Ruvelta"
VIAddVersionKey /LANG=${LANG_SPANISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalación de Ruvelta"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "© ${PUBLISHER}"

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
    Return
  ${EndIf}
  giveUp:
  DetailPrint "Ruvelta sigue abierto: no se cambió nada."
  SetErrorLevel ${EXIT_STILL_RUNNING}
  ${If} ${Silent}
    Quit
  ${EndIf}
  Abort "Ruvelta sigue abierto: no se cambió nada."
FunctionEnd
!macroend
!insertmacro RUNNING_COPY_FUNCTIONS ""
!insertmacro RUNNING_COPY_FUNCTIONS "un."

; ---- Install ----

Section "Ruvelta y su guía de uso" SectionProgram
  SectionIn RO
  Call MakeSureRuveltaIsClosed

  ; The settings folder: every user who runs the program must be able to save the settings file there.
  CreateDirectory "${SETTINGS_FOLDER}"
  ${IfNot} ${FileExists} "${SETTINGS_FOLDER}\*.*"
    MessageBox MB_ICONSTOP "No se pudo crear la carpeta ${SETTINGS_FOLDER}, donde Ruvelta guarda su configuración." /SD IDOK
    Abort "No se pudo crear la carpeta ${SETTINGS_FOLDER}."
  ${EndIf}
  CreateDirectory "${WORK_ROOT}\out"
  CreateDirectory "${WORK_ROOT}\send"
  CreateDirectory "${WORK_ROOT}\err"
  CreateDirectory "${WORK_ROOT}\in"
  Push "${SETTINGS_FOLDER}"
  Call LetUsersModify
  Push "${WORK_ROOT}"
  Call LetUsersModify

  ; The new program is written beside the old one and takes its place only once it is whole.
  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_FILE}.nuevo" "${PROGRAM}"
  ClearErrors
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Rename "$INSTDIR\${PROGRAM_FILE}.nuevo" "$INSTDIR\${PROGRAM_FILE}"
  ${If} ${Errors}
    Delete "$INSTDIR\${PROGRAM_FILE}.nuevo"
    MessageBox MB_ICONSTOP "No se pudo reemplazar $INSTDIR\${PROGRAM_FILE}: el programa está en uso (quizá en la sesión de otro usuario de este equipo). Ciérrelo y vuelva a instalar." /SD IDOK
    SetErrorLevel ${EXIT_STILL_RUNNING}
    Abort "No se pudo reemplazar el programa: está en uso."
  ${EndIf}
  RMDir /r "$INSTDIR\${GUIDE_FOLDER}"
  SetOutPath "$INSTDIR\${GUIDE_FOLDER}"
  File "${GUIDE}\*.html" "${GUIDE}\*.png"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"

  ; A copy that was installed in another folder is replaced by this one.
  ${If} $previousInstallFolder != ""
  ${AndIf} $previousInstallFolder != $INSTDIR
    Push $previousInstallFolder
    Call RemoveProgramFiles
  ${EndIf}

  RMDir /r "${SHORTCUT_FOLDER}"
  CreateDirectory "${SHORTCUT_FOLDER}"
  CreateShortcut "${SHORTCUT_FOLDER}\Ruvelta.lnk" "$INSTDIR\${PROGRAM_FILE}"
  CreateShortcut "${SHORTCUT_FOLDER}\Guía de uso de Ruvelta.lnk" "$INSTDIR\${GUIDE_FOLDER}\${GUIDE_PAGE}"
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"  ; the next section puts it back when chosen

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Ruvelta"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "mailto:${SUPPORT_EMAIL}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Iniciar Ruvelta al entrar a Windows" SectionAutostart
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${PROGRAM_FILE}"'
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
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Gives the local group Users the right to change what is in a folder (and in what it will hold).
Function LetUsersModify
  Exch $R0
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$R0" /grant ${USERS_GROUP}:(OI)(CI)M'
  Pop $R1
  ${If} $R1 != 0
    DetailPrint "No se pudieron dar permisos de escritura a los usuarios en $R0 ($R1)."
  ${EndIf}
  Pop $R0
FunctionEnd

!macro REMOVE_PROGRAM_FILES un
; Removes the program's own files from a folder, and the folder once empty; anything else there stays.
Function ${un}RemoveProgramFiles
  Exch $R0
  Delete "$R0\${PROGRAM_FILE}"
  Delete "$R0\${UNINSTALLER_FILE}"
  RMDir /r "$R0\${GUIDE_FOLDER}"
  RMDir "$R0"
  Pop $R0
FunctionEnd
!macroend
!insertmacro REMOVE_PROGRAM_FILES ""
!insertmacro REMOVE_PROGRAM_FILES "un."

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
