; The Windows installer of ZarnFirm and zarnflash, made by scripts/windows:
;
;   makensis -DVERSION=1.7 -DVERSION4=1.7.0.0 -DSIZE_KB=N -DDIST=<folder of the programs> -DFILES=<files.nsh>
;            -DICON=<ZarnFirm.ico> -DOUTFILE=<setup.exe> ZarnFirm.nsi
;
; FILES holds two macros the script writes from the folder's listing:
; InstallFiles (a File for each file) and UninstallFiles (a Delete for each,
; then the folders), so the uninstaller removes what was installed and
; nothing a user put beside it.

; A 64-bit installer for 64-bit programs: it runs where they run (and
; under a Wine without its 32-bit half), and sees the 64-bit registry.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "ZARN Firmware Uploader"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PROGID "ZARN.Firmware"
; The .bin type's default before the installer took it, given back by the
; uninstaller.
!define PREVIOUS_BIN "PreviousBinType"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "MIT License"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "${FILES}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZarnFirm.exe"

!insertmacro MUI_PAGE_LICENSE "${DIST}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The Start menu's entry. The window keeps ZarnFirm.ini and ZarnFirm.log in
  ; its working folder, which must be one the user may write: Documents, not
  ; Program Files. The .lnk expands the variable for each user.
  StrCpy $OUTDIR "%USERPROFILE%\Documents"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ZarnFirm.exe" "" "$INSTDIR\ZarnFirm.exe" 0
  SetOutPath "$INSTDIR"

  ; Firmware files (.bin) open in the window.
  ReadRegStr $0 HKLM "Software\Classes\.bin" ""
  ${If} $0 != "${PROGID}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "${PREVIOUS_BIN}" "$0"
  ${EndIf}
  WriteRegStr HKLM "Software\Classes\.bin" "" "${PROGID}"
  WriteRegStr HKLM "Software\Classes\.bin\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKLM "Software\Classes\${PROGID}" "" "Прошивка ZARN"
  WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\ZarnFirm.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\ZarnFirm.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ; Programs and Features.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZarnFirm.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "ZARN"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The .bin type goes back to what it was, unless something else has taken
  ; it since.
  ReadRegStr $0 HKLM "Software\Classes\.bin" ""
  ${If} $0 == "${PROGID}"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "${PREVIOUS_BIN}"
    ${If} $1 == ""
      DeleteRegValue HKLM "Software\Classes\.bin" ""
    ${Else}
      WriteRegStr HKLM "Software\Classes\.bin" "" "$1"
    ${EndIf}
  ${EndIf}
  DeleteRegValue HKLM "Software\Classes\.bin\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.bin\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.bin"
  DeleteRegKey HKLM "Software\Classes\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  !insertmacro UninstallFiles
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
