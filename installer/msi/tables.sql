-- What wixl cannot say, set in the package that it built: one statement a line for msibuild; a line that starts
-- with "--" is a note. build_msi.cmake puts in @VERSION@ (the package's), @UPGRADE_CODE@, @HELPER_COMPONENT@ (the
-- code of the helper's component), @SETTINGS_FOLDER@ and @WORK_FOLDERS@ (every folder the program works in, quoted).
--
-- The upgrade: any earlier version (or this one built again) is removed and replaced; a newer one is found so that
-- it is refused unless PERMITIR_ANTERIOR=1, and then removed like an earlier one.
INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('@UPGRADE_CODE@', '@VERSION@', 512, 'OLDER_RUVELTA')
INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `Attributes`, `ActionProperty`) VALUES ('@UPGRADE_CODE@', '@VERSION@', 0, 'NEWER_RUVELTA')
-- Properties that reach the elevated part of the install, from a command line or a deployment tool.
INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', 'SERVIDOR;AUTOSTART;AUTOENVIO;PERMITIR_ANTERIOR;INSTALLDIR;OLDER_RUVELTA;NEWER_RUVELTA')
-- The helper of an installed copy, in its program folder, which only administrators change: the search gives the
-- folder of the component's file. The program's path is a private property, which no command line sets.
CREATE TABLE `CompLocator` (`Signature_` CHAR(72) NOT NULL, `ComponentId` CHAR(38) NOT NULL, `Type` SHORT PRIMARY KEY `Signature_`)
INSERT INTO `CompLocator` (`Signature_`, `ComponentId`, `Type`) VALUES ('InstalledHelper', '@HELPER_COMPONENT@', 1)
INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('INSTALLED_HELPER_FOLDER', 'InstalledHelper')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('FindInstalledHelper', 51, 'InstalledHelper', '[INSTALLED_HELPER_FOLDER]setup_helper.exe')
-- An upgrade, a repair or a removal works in the installed copy's folder, unless an upgrade is given another.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepProgramFolder', 51, 'INSTALLDIR', '[INSTALLED_HELPER_FOLDER]')
--
-- Refusals before anything changes: a bad option, a newer version, a program folder outside Program Files.
INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES ('BadAutostart', 19, 'Opción no válida: AUTOSTART=[AUTOSTART]. Use AUTOSTART=1 (iniciar Ruvelta al entrar a Windows) o AUTOSTART=0 (no iniciarlo).')
INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES ('BadAutoSend', 19, 'Opción no válida: AUTOENVIO=[AUTOENVIO]. Use AUTOENVIO=1 (enviar por sí solo lo que Kredanto deje en la bandeja de salida) o AUTOENVIO=0 (enviar sólo con los botones).')
INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES ('NewerInstalled', 19, 'En este equipo está instalada una versión de Ruvelta más reciente que la @VERSION@. Para reemplazarla por esta versión anterior, instale con PERMITIR_ANTERIOR=1.')
INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES ('ProgramFolderOutsideProgramFiles', 19, 'La carpeta del programa [INSTALLDIR] no está dentro de [ProgramFiles64Folder]: sólo allí los usuarios no pueden cambiar los archivos del programa mientras se instala. Elija una carpeta dentro de [ProgramFiles64Folder].')
-- The log-on start: AUTOSTART as given; without it, what the installed copy had, or on for a first install.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepLogonStartOn', 51, 'AUTOSTART', '1')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepLogonStartOff', 51, 'AUTOSTART', '0')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('LogonStartByDefault', 51, 'AUTOSTART', '1')
UPDATE `Component` SET `Condition` = 'AUTOSTART="1"' WHERE `Component` = 'LogonStart'
-- The program folder in the entry of the list of programs.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('NameProgramFolder', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')
-- A copy that the NSIS installer put in: this package takes its folder and puts its own files over that copy's,
-- whatever their versions. What is that installer's alone (its uninstaller, what an interrupted upgrade of its left,
-- its entry in the list of programs, its log-on start unless this package writes its own) goes last, by the helper,
-- once every check passed (HelperRetiresNsisCopy): a refused take-over leaves that copy whole, even where nothing is
-- rolled back. The settings and the work files stay as they are.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('TakeOverNsisFolder', 51, 'INSTALLDIR', '[NSIS_COPY_FOLDER]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('ReplaceNsisFiles', 51, 'REINSTALLMODE', 'amus')
--
-- What can refuse, asked of the installed copy's helper before that copy is removed; the new helper asks again
-- before it changes anything (on a first install there is no installed one).
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('InstalledHelperChecksServer', 50, 'InstalledHelper', 'check-server "[SERVIDOR]"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('InstalledHelperChecksFolders', 50, 'InstalledHelper', 'check-folders @WORK_FOLDERS@ "[INSTALLDIR]\"')
-- The elevated work, by the helper installed with the program: deferred, not impersonated (3090).
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HelperChecksServer', 3090, 'SetupHelperExe', 'check-server "[SERVIDOR]"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HelperChecksFolders', 3090, 'SetupHelperExe', 'check-folders @WORK_FOLDERS@ "[INSTALLDIR]\"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HelperPreparesWorkFolders', 3090, 'SetupHelperExe', 'work-folders "[SERVIDOR]" @WORK_FOLDERS@')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HelperWritesAutoSendChoice', 3090, 'SetupHelperExe', 'auto-send [AUTOENVIO] "@SETTINGS_FOLDER@"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HelperProtectsProgramFolder', 3090, 'SetupHelperExe', 'program-folder "[INSTALLDIR]\"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HelperRetiresNsisCopy', 3090, 'SetupHelperExe', 'retire-nsis-copy "[INSTALLDIR]\" [AUTOSTART] Ruvelta.exe.anterior Ruvelta.exe.nuevo Desinstalar.exe')
--
-- The order. Refusals right after the searches; the log-on start before the components' conditions are read
-- (CostFinalize); the installed copy's checks before it is removed, which is before InstallInitialize; the
-- helper's work once its file is in place; the NSIS copy's retirement after all else, right before InstallFinalize.
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('FindRelatedProducts', '', 25)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('FindInstalledHelper', 'INSTALLED_HELPER_FOLDER', 55)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepProgramFolder', 'INSTALLED_HELPER_FOLDER AND (Installed OR NOT INSTALLDIR)', 56)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('BadAutostart', 'AUTOSTART<>"" AND AUTOSTART<>"0" AND AUTOSTART<>"1"', 60)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('BadAutoSend', 'AUTOENVIO<>"" AND AUTOENVIO<>"0" AND AUTOENVIO<>"1"', 61)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('NewerInstalled', 'NEWER_RUVELTA AND PERMITIR_ANTERIOR<>"1" AND REMOVE<>"ALL"', 62)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeOverNsisFolder', 'NSIS_COPY_FOLDER AND REMOVE<>"ALL"', 63)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('ReplaceNsisFiles', 'NSIS_COPY_FOLDER AND REMOVE<>"ALL"', 64)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepLogonStartOn', 'AUTOSTART="" AND (OLDER_RUVELTA OR NEWER_RUVELTA OR NSIS_COPY_FOLDER OR Installed) AND LOGON_START_FOUND', 70)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepLogonStartOff', 'AUTOSTART="" AND (OLDER_RUVELTA OR NEWER_RUVELTA OR NSIS_COPY_FOLDER OR Installed)', 71)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('LogonStartByDefault', 'AUTOSTART=""', 72)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('ProgramFolderOutsideProgramFiles', 'REMOVE<>"ALL" AND (INSTALLDIR=ProgramFiles64Folder OR NOT (INSTALLDIR~<<ProgramFiles64Folder))', 1010)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('NameProgramFolder', '', 1011)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('InstalledHelperChecksServer', 'InstalledHelper AND SERVIDOR<>"" AND REMOVE<>"ALL"', 1410)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('InstalledHelperChecksFolders', 'InstalledHelper AND REMOVE<>"ALL"', 1411)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveExistingProducts', '', 1450)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HelperChecksServer', 'SERVIDOR<>"" AND REMOVE<>"ALL"', 4010)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HelperChecksFolders', 'REMOVE<>"ALL"', 4011)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HelperPreparesWorkFolders', 'REMOVE<>"ALL"', 4012)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HelperWritesAutoSendChoice', 'AUTOENVIO<>"" AND REMOVE<>"ALL"', 4013)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HelperProtectsProgramFolder', 'REMOVE<>"ALL"', 4014)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HelperRetiresNsisCopy', 'NSIS_COPY_FOLDER AND REMOVE<>"ALL"', 6500)
-- With a window (no /qn) the program folder is settled before the install starts: it keeps the installed copy's too.
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepProgramFolder', 'INSTALLED_HELPER_FOLDER AND (Installed OR NOT INSTALLDIR)', 56)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeOverNsisFolder', 'NSIS_COPY_FOLDER AND REMOVE<>"ALL"', 63)
--
-- Shortcuts to the files themselves, not advertised; their folder goes with the program.
UPDATE `Shortcut` SET `Target` = '[#RuveltaExe]' WHERE `Shortcut` = 'ProgramShortcut'
UPDATE `Shortcut` SET `Target` = '[#GuidePage]' WHERE `Shortcut` = 'GuideShortcut'
INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `DirProperty`, `InstallMode`) VALUES ('ShortcutFolder', 'Program', 'ShortcutFolder', 2)
