; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of the three programs, built by scripts/windows/installer:
;   makensis -DVERSION=1.0.0 -DPROGRAMS=<build>/programmes -DSOURCE=<source tree>
;            -DICONS=<folder of alarmreader.ico and alarmentry.ico>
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
!include "FileFunc.nsh"

Name "Alarmes ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Alarmes"
InstallDirRegKey HKLM "Software\Alarmes" "InstallDir"
BrandingText "Alarmes ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Alarmes"
!define MENU "$SMPROGRAMS\Alarmes"
!define PUBLISHER "Alarmes maintainers"

; The programs' own icon, on the installer, the uninstaller and the
; shortcuts.
!define MUI_ICON "${ICONS}\alarmreader.ico"
!define MUI_UNICON "${ICONS}\alarmreader.ico"
; The uninstaller says what it keeps.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Alarmes va être désinstallé de ce poste. Les textes prédéfinis \
    $INSTDIR\alertes.ini sont gardés s'ils ont été modifiés (avec leur dossier), \
    ainsi que les réglages de connexion (connexion.ini) et la base de données."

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
    SetOutPath "$INSTDIR"
    File "${ICONS}\alarmreader.ico"
    File "${ICONS}\alarmentry.ico"
    ; The shipped predefined texts, to tell at uninstall a changed copy
    ; from an unchanged one.
    SetOutPath "$INSTDIR\doc"
    File "${SOURCE}\packaging\alertes.ini"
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
    File "${SOURCE}\docs\*.md"
    File "${SOURCE}\docs\*.png"

    ; The working folder of a shortcut is the output path when it is made.
    SetOutPath "$INSTDIR\travail"
    CreateDirectory "${MENU}"
    CreateShortCut "${MENU}\Saisie d'une alarme.lnk" "$INSTDIR\bin\alarmentry.exe" "" \
        "$INSTDIR\alarmentry.ico"
    CreateShortCut "${MENU}\Lecture des alarmes.lnk" "$INSTDIR\bin\alarmreader.exe" "" \
        "$INSTDIR\alarmreader.ico"
    CreateShortCut "${MENU}\Création de la table Alarmes.lnk" "$INSTDIR\bin\alarmsetup.exe" "" \
        "$INSTDIR\alarmreader.ico"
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
    ; What "Applications" shows: the publisher, the icon, the size.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\alarmreader.ico"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; $0: 1 when the files $1 and $2 hold the same bytes, else 0.
Function un.SameFile
    Push $3
    Push $4
    Push $5
    Push $6
    StrCpy $0 0
    ClearErrors
    FileOpen $3 "$1" r
    IfErrors same_done
    FileOpen $4 "$2" r
    IfErrors same_close1
    same_loop:
        ClearErrors
        FileReadByte $3 $5
        IfErrors 0 same_second
            ClearErrors
            FileReadByte $4 $6
            IfErrors 0 same_close
            StrCpy $0 1
            Goto same_close
        same_second:
        ClearErrors
        FileReadByte $4 $6
        IfErrors same_close
        StrCmp $5 $6 same_loop same_close
    same_close:
    FileClose $4
    same_close1:
    FileClose $3
    same_done:
    Pop $6
    Pop $5
    Pop $4
    Pop $3
FunctionEnd

Section "Uninstall"
    Delete "${MENU}\*.lnk"
    RMDir "${MENU}"
    RMDir /r "$INSTDIR\bin"
    ; The predefined texts stay when the practice has changed them (as
    ; dpkg keeps a changed configuration file), with the folder that holds
    ; them; unchanged, they go, and the folder with them.
    StrCpy $1 "$INSTDIR\alertes.ini"
    StrCpy $2 "$INSTDIR\doc\alertes.ini"
    Call un.SameFile
    StrCmp $0 1 0 +2
        Delete "$INSTDIR\alertes.ini"
    RMDir /r "$INSTDIR\doc"
    RMDir "$INSTDIR\travail"
    Delete "$INSTDIR\alarmreader.ico"
    Delete "$INSTDIR\alarmentry.ico"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Alarmes"
SectionEnd
