@echo off
rem The Kestro door utilities from the Windows Task Scheduler: one task a
rem program, each running this file with the program's name, in a command
rem prompt of the account that owns the host's tree:
rem
rem   schtasks /Create /TN "Kestro\wishly" /SC DAILY /ST 00:01 /TR "C:\DOORS\kestro-doors.cmd wishly"
rem   schtasks /Create /TN "Kestro\rotavia" /SC HOURLY /TR "C:\DOORS\kestro-doors.cmd rotavia"
rem   schtasks /Run /TN "Kestro\wishly"
rem
rem Adapt the three lines below: the directory the DOS emulator mounts as
rem its drive C: (nothing, when the host's tree is a real drive), the
rem directory of WISHLY.CFG, HALLOMA.CFG and ROTAVIA.MAS (-C), and the one
rem of the .exe files. Each run appends what it reports to a log beside the
rem configuration; with -q only what needs the sysop. The task's "Last Run
rem Result" is the program's exit status (0x1 after an error).
set DOS_DRIVE_C=D:\DOSBOX\C
set DOORS=C:\DOORS
set BIN=C:\DOORS\BIN

if /i "%~1"=="wishly" goto wishly
if /i "%~1"=="rotavia" goto rotavia
if /i "%~1"=="halloma" goto halloma
echo usage: kestro-doors.cmd wishly^|rotavia^|halloma 1>&2
exit /b 2

:wishly
"%BIN%\wishly.exe" -q --catch-up -C "%DOORS%" >> "%DOORS%\wishly.log" 2>&1
exit /b %errorlevel%

:rotavia
"%BIN%\rotavia.exe" -q -C "%DOORS%" >> "%DOORS%\rotavia.log" 2>&1
exit /b %errorlevel%

:halloma
"%BIN%\halloma.exe" -q --once --wait=10 -C "%DOORS%" >> "%DOORS%\halloma.log" 2>&1
exit /b %errorlevel%
