; Installer of the Windows program, made by scripts/package-windows.sh with
; Debian's makensis:
;   makensis -DVERSION=1.4 -DSTAGE=<folder with morvik.exe, morvikctl.exe, README.txt>
;            -DICON=<the program's .ico> -DOUTFILE=<setup.exe> morvik.nsi
; A Polish wizard (welcome, folder, files, finish with "start Morvik") that
; installs to Program Files\Morvik, adds a Start-menu entry and registers the
; uninstaller with Windows. A later version installs over an earlier one in
; its folder. /S installs and uninstalls silently.
;
; Exit codes: 0 done; 1 cancelled by the user; 2 stopped because morvik.exe
; was running from the folder (nothing was changed). Windows runs the
; uninstaller as registered, "uninstall.exe /S _?=<folder>": in place, so that
; its exit code is the outcome; it then leaves a copy of itself in TEMP to
; remove uninstall.exe and the folder once it has ended. A plain
; "uninstall.exe /S" is NSIS's usual hand-over to a copy in TEMP, whose exit
; code nobody sees.
;
; This file is UTF-8 and begins with a byte-order mark: without it makensis on
; Windows would read the Polish letters in the machine's 8-bit code page.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvik"
!define EXIT_MORVIK_RUNNING 2

Name "Morvik ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Morvik ${VERSION}"
InstallDir "$PROGRAMFILES64\Morvik"
; An earlier version's folder, when there is one: the upgrade goes there.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "Morvik"
VIAddVersionKey /LANG=0 "FileDescription" "Instalator programu Morvik ${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Morvik"
VIAddVersionKey /LANG=0 "LegalCopyright" "Morvik"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CloseMorvikFirst
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\morvik.exe"
!define MUI_FINISHPAGE_RUN_TEXT "&Uruchom program Morvik"
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.CloseMorvikFirst
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Polish"

LangString MorvikRunning ${LANG_POLISH} "Zamknij program Morvik.$\r$\n$\r$\nJest uruchomiony z folderu „$INSTDIR”, a działającego programu nie da się zastąpić nowszą wersją. Zamknij jego okno i ponów próbę. Anulowanie kończy instalację bez żadnych zmian."
LangString un.MorvikRunning ${LANG_POLISH} "Zamknij program Morvik.$\r$\n$\r$\nJest uruchomiony z folderu „$INSTDIR”, a działającego programu nie da się usunąć. Zamknij jego okno i ponów próbę. Anulowanie kończy deinstalację bez żadnych zmian."
LangString ShortcutInfo ${LANG_POLISH} "Testowanie karty portów Morvik i sterowanie nią"

; CloseMorvikFirst: returns when $INSTDIR\morvik.exe is not running; ends the
; (un)installer with EXIT_MORVIK_RUNNING, before it changes anything, when the
; user cancels, and at once in a silent run. Windows (and Wine) refuses to
; open the file of a running program for writing, though it lets it be
; renamed; so opening it is the test, and it needs no plug-in and no help
; from the program.
!macro CLOSE_MORVIK_FIRST un
Function ${un}CloseMorvikFirst
  retry:
  ${IfNot} ${FileExists} "$INSTDIR\morvik.exe"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\morvik.exe" a
  ${IfNot} ${Errors}
    FileClose $0
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${un}MorvikRunning)" /SD IDCANCEL IDRETRY retry
  SetErrorLevel ${EXIT_MORVIK_RUNNING}
  Quit
FunctionEnd
!macroend
!insertmacro CLOSE_MORVIK_FIRST ""
!insertmacro CLOSE_MORVIK_FIRST "un."

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
  ; The copy left behind by an uninstaller that ran in place: wait until
  ; that one has ended, remove it and the folder, then go.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CLEANUP" $1
  ${IfNot} ${Errors}
    StrCpy $2 0
    ${Do}
      ClearErrors
      Delete "$INSTDIR\uninstall.exe"
      ${IfNot} ${Errors}
      ${OrIf} $2 >= 300
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $2 $2 + 1
    ${Loop}
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    Quit
  ${EndIf}
FunctionEnd

; Run in place (started with _?=), the uninstaller cannot delete its own file:
; a copy in TEMP does that after this process has ended.
Function un.onUninstSuccess
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    GetTempFileName $0
    Delete $0
    CopyFiles /SILENT "$EXEPATH" "$0.exe"
    Exec '"$0.exe" /S /CLEANUP _?=$INSTDIR'
  ${EndIf}
FunctionEnd

Section
  SetShellVarContext all
  ; Again here: a silent run has no pages, and the program may have been
  ; started since the folder page.
  Call CloseMorvikFirst
  SetOutPath "$INSTDIR"
  File "${STAGE}\morvik.exe"
  File "${STAGE}\morvikctl.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Morvik.lnk" "$INSTDIR\morvik.exe" "" "$INSTDIR\morvik.exe" 0 \
    SW_SHOWNORMAL "" "$(ShortcutInfo)"

  ; A fresh entry: nothing of an earlier version's is left in it.
  DeleteRegKey HKLM "${UNINST_KEY}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Morvik"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "Morvik"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\morvik.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ; "Apps" shows the size of what is in the folder now, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.CloseMorvikFirst
  Delete "$SMPROGRAMS\Morvik.lnk"
  Delete "$INSTDIR\morvik.exe"
  Delete "$INSTDIR\morvikctl.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
