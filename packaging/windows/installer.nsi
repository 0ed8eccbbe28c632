; The Windows installer: the VST3 and the CLAP into the folders where Windows hosts look for them
; (Common Files\VST3 and Common Files\CLAP), and an uninstaller listed among the system's programs.
; Made by scripts/package-windows with makensis -DVERSION=... -DSTAGE=... -DOUTFILE=...
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include x64.nsh

!define PRODUCT "Kelvo Mastering Tape Saturator"
!define COMPANY "Brenwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
LicenseData "${STAGE}/LICENSE.txt"
Page license
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows."
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Section "Install"
    SetOutPath "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    File /r "${STAGE}/${PRODUCT}.vst3/*"
    SetOutPath "$COMMONFILES64\CLAP"
    File "${STAGE}/${PRODUCT}.clap"
    SetOutPath "$INSTDIR"
    File "${STAGE}/LICENSE.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    Delete "$COMMONFILES64\CLAP\${PRODUCT}.clap"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${COMPANY}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
