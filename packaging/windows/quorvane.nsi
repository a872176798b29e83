; The Windows installer: per user, without administrator rights, into the user's
; local programs folder. Built by packaging/make-windows-installer:
;   makensis -DVERSION=0.2.2 -DNUMERIC_VERSION=0.2.2.0 -DPAYLOAD=<folder with quorvane.exe>
;            -DICON=<icon.ico> -DOUTFILE=<setup.exe> [-DWAIT_HALF_SECONDS=<n>] quorvane.nsi
;
; Command line, besides NSIS's own /S (silent) and /D=<folder>:
;   /P       passive: progress only, no questions
;   /R       start the program when done
;   /UPDATE  update an existing install in place: its shortcuts and the player's
;            choices (autostart) stay as they are
;   /ARGS    everything after it is handed to the started program as it stands
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define PRODUCT "Quorvane"
!define PROGRAM "quorvane.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; Where the WebView2 runtime registers itself, per machine (64- and 32-bit view)
; or per user: a version "pv" other than empty or 0.0.0.0 means it is there.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/de-de/microsoft-edge/webview2/"
; How long the installer waits for a running Quorvane to end, in half seconds
; (the tests build one that gives up sooner).
!ifndef WAIT_HALF_SECONDS
  !define WAIT_HALF_SECONDS 60
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${NUMERIC_VERSION}"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "CompanyName" "ostrel"
VIAddVersionKey /LANG=1031 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "ostrel"

; The uninstaller is made while the setup is built: it is signed then, and the
; build fails when that fails.
!ifdef AUTHENTICODE_SIGN
  !uninstfinalize '"${AUTHENTICODE_SIGN}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var Passive
Var Relaunch
Var Update
Var ProgramArguments
Var Installed

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "${PRODUCT} jetzt starten"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} wurde entfernt"
!define MUI_FINISHPAGE_TEXT "${PRODUCT} wurde von diesem Computer entfernt.$\r$\n$\r$\nIhre Einstellungen (im Ordner %APPDATA%\com.ostrel.quorvane) und Ihr gespeichertes Crew-Token (in der Windows-Anmeldeinformationsverwaltung) bleiben erhalten, damit eine neue Installation sie wieder verwendet. Wer sie nicht mehr braucht, kann beide dort selbst löschen."
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "German"

; Reads /P, /R, /UPDATE and /ARGS from the command line; what follows /ARGS and
; one blank is kept as it stands, already quoted for the program's command line.
Function ReadOptions
  ${GetParameters} $R0
  StrCpy $R1 0
  next_token:
    StrCpy $R2 $R0 1 $R1
    StrCmp $R2 "" done
    StrCmp $R2 " " 0 token_start
    IntOp $R1 $R1 + 1
    Goto next_token
  token_start:
    StrCpy $R3 $R1
  token_char:
    StrCpy $R2 $R0 1 $R3
    StrCmp $R2 "" token_end
    StrCmp $R2 " " token_end
    IntOp $R3 $R3 + 1
    Goto token_char
  token_end:
    IntOp $R4 $R3 - $R1
    StrCpy $R5 $R0 $R4 $R1
    StrCpy $R1 $R3
    ${If} $R5 == "/P"
      StrCpy $Passive 1
    ${ElseIf} $R5 == "/R"
      StrCpy $Relaunch 1
    ${ElseIf} $R5 == "/UPDATE"
      StrCpy $Update 1
    ${ElseIf} $R5 == "/ARGS"
      IntOp $R1 $R1 + 1
      StrCpy $ProgramArguments $R0 "" $R1
      Goto done
    ${EndIf}
    Goto next_token
  done:
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; Sets $R0 to 1 when a WebView2 runtime is registered for the machine or the user.
Function FindWebView2Runtime
  StrCpy $R0 0
  SetRegView 64
  ReadRegStr $R1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  Call CountWebView2Version
  ReadRegStr $R1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  Call CountWebView2Version
  ReadRegStr $R1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  Call CountWebView2Version
FunctionEnd

Function CountWebView2Version
  ${If} $R1 != ""
  ${AndIf} $R1 != "0.0.0.0"
    StrCpy $R0 1
  ${EndIf}
FunctionEnd

; The program's files cannot be replaced while it runs: Windows refuses to open
; a running program file for writing. The updater ends the program before the
; installer starts, so this waits a while and then gives up with a message.
!macro WAIT_FOR_PROGRAM_END UN
Function ${UN}WaitForProgramEnd
  StrCpy $R0 0
  check:
    IfFileExists "$INSTDIR\${PROGRAM}" 0 ended
    ClearErrors
    FileOpen $R1 "$INSTDIR\${PROGRAM}" a
    IfErrors running
    FileClose $R1
    Goto ended
  running:
    IntOp $R0 $R0 + 1
    IntCmp $R0 ${WAIT_HALF_SECONDS} 0 0 gave_up
    Sleep 500
    Goto check
  gave_up:
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} läuft noch und hat sich nicht beendet. Bitte ${PRODUCT} schließen und dann erneut versuchen." /SD IDOK
    SetErrorLevel 4
    Quit
  ended:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_END ""
!insertmacro WAIT_FOR_PROGRAM_END "un."

; The Start-menu entry carries the application user model id the program gives
; its windows: the taskbar then takes the running program and the entry pinned
; from the Start menu for one. A shortcut that takes no id still starts it.
Function SetShortcutAppId
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("$SMPROGRAMS\${PRODUCT}.lnk",${STGM_READWRITE})'
      ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
      ${If} $2 P<> 0
        System::Call '*(w "com.ostrel.quorvane")p.r4'
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r5'
        System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,r4)p.r6'
        ${IPropertyStore::SetValue} $2 '(r5,r6)'
        ${IPropertyStore::Commit} $2 ""
        System::Free $4
        System::Free $5
        System::Free $6
        ${IUnknown::Release} $2 ""
        ${IPersistFile::Save} $1 '("$SMPROGRAMS\${PRODUCT}.lnk",1)'
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ReadOptions
  ReadRegStr $Installed HKCU "${UNINSTALL_KEY}" "InstallLocation"
  Call FindWebView2Runtime
  ${If} $R0 == 0
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT} braucht die WebView2-Laufzeitumgebung von Microsoft, die auf diesem Computer nicht installiert ist. ${PRODUCT} wird deshalb nicht installiert.$\r$\n$\r$\nSie erhalten die Laufzeitumgebung kostenlos unter:$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\nInstallieren Sie sie und starten Sie danach dieses Setup erneut. Soll die Seite jetzt im Browser geöffnet werden?" /SD IDNO IDNO no_page
    ExecShell "open" "${WEBVIEW2_PAGE}"
    no_page:
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

Section
  SetShellVarContext current
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  Call WaitForProgramEnd
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}\${PROGRAM}"
  ; Without it every start of the program fails.
  File "${PAYLOAD}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; An update in place leaves the shortcuts as the player has them.
  ${If} $Update != 1
  ${OrIf} $Installed == ""
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  ${EndIf}
  ; Also on an update, for an entry an older setup made.
  ${If} ${FileExists} "$SMPROGRAMS\${PRODUCT}.lnk"
    Call SetShortcutAppId
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ostrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${PROGRAM}" $ProgramArguments'
  ${EndIf}
FunctionEnd

; The web view's profile holds only the engine's own data (caches, its storage
; of the page). The browser's helper processes may hold some of its files for a
; few seconds after the program has ended: tried again for up to ten seconds,
; then left.
Function un.RemoveWebViewProfile
  StrCpy $R0 0
  again:
    RMDir /r "$LOCALAPPDATA\com.ostrel.quorvane"
    IfFileExists "$LOCALAPPDATA\com.ostrel.quorvane\*.*" 0 removed
    IntOp $R0 $R0 + 1
    IntCmp $R0 20 left 0 left
    Sleep 500
    Goto again
  left:
    DetailPrint "Der Ordner $LOCALAPPDATA\com.ostrel.quorvane ist noch in Gebrauch und bleibt."
  removed:
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.WaitForProgramEnd
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  Call un.RemoveWebViewProfile
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The settings (%APPDATA%\com.ostrel.quorvane) and the token in the Credential
  ; Manager stay for a later install; the last page says so.
SectionEnd
