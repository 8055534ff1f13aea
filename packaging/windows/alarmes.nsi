; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of the three programs, built by scripts/windows/installer:
;   makensis -DVERSION=1.0.0 -DPROGRAMS=<build>/programmes -DSOURCE=<source tree>
;            -DOUTFILE=<...>/alarmes-1.0.0-win64-setup.exe packaging/windows/alarmes.nsi
; Installs into "C:\Program Files\Alarmes": the programs and what they need
; in bin\, the predefined texts alertes.ini, the empty working folder
; travail\ (whose parent holds alertes.ini, read as "..\alertes.ini"), the
; sample settings and the guide in doc\; Start-menu shortcuts that start the
; programs in travail\; an uninstaller. Silent with /S.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

Name "Alarmes ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Alarmes"
InstallDirRegKey HKLM "Software\Alarmes" "InstallDir"
BrandingText "Alarmes ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Alarmes"
!define MENU "$SMPROGRAMS\Alarmes"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Alarmes"
    SetOutPath "$INSTDIR\bin"
    File /r "${PROGRAMS}\*.*"
    ; A practice edits its predefined texts in place: an update keeps them.
    SetOutPath "$INSTDIR"
    SetOverwrite off
    File "${SOURCE}\packaging\alertes.ini"
    SetOverwrite on
    CreateDirectory "$INSTDIR\travail"
    SetOutPath "$INSTDIR\doc"
    File "${SOURCE}\packaging\connexion.ini"
    File "${SOURCE}\packaging\grants-installation.sql"
    File "${SOURCE}\packaging\grants.sql"
    File "${SOURCE}\README.md"
    File "${SOURCE}\docs\utilisation.md"
    File "${SOURCE}\docs\*.png"

    ; The working folder of a shortcut is the output path when it is made.
    SetOutPath "$INSTDIR\travail"
    CreateDirectory "${MENU}"
    CreateShortCut "${MENU}\Saisie d'une alarme.lnk" "$INSTDIR\bin\alarmentry.exe"
    CreateShortCut "${MENU}\Lecture des alarmes.lnk" "$INSTDIR\bin\alarmreader.exe"
    CreateShortCut "${MENU}\Création de la table Alarmes.lnk" "$INSTDIR\bin\alarmsetup.exe"
    CreateShortCut "${MENU}\Désinstaller Alarmes.lnk" "$INSTDIR\uninstall.exe"

    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Alarmes" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Alarmes"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "${MENU}\*.lnk"
    RMDir "${MENU}"
    RMDir /r "$INSTDIR\bin"
    RMDir /r "$INSTDIR\doc"
    ; The predefined texts stay, as a practice may have changed them (as
    ; dpkg keeps a changed configuration file): the folder stays with them.
    RMDir "$INSTDIR\travail"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Alarmes"
SectionEnd
