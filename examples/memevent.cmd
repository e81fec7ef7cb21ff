@echo off
rem memevent.cmd: remakes the thank-you bulletin with memroll, every night
rem from the Task Scheduler. Put your own paths in place of the C:\PCB ones,
rem your bulletin in place of C:\PCB\GEN\THANKS and, on the memroll line,
rem your level in place of 20 (a title file, then a caption file, may follow
rem the level), and keep this file beside memroll.exe.
rem
rem   C:\PCB\BIN\memroll.exe   memroll
rem   C:\PCB\MAIN\USERS        the board's USERS file
rem   C:\PCB\GEN\THANKS        the bulletin, for security level 20
rem   C:\PCB\GEN\MEMROLL.$$$   the night's new bulletin, until it takes the
rem                            bulletin's place (in the bulletin's folder)
rem   C:\PCB\MEMROLL.ERR       what memroll said on standard error, last run
rem   C:\PCB\MEMROLL.LOG       every failed night: the date, what, and why
rem
rem It ends with memroll's exit code, which the Task Scheduler shows as the
rem task's "Last Result" (2 when the new bulletin could not replace the
rem old one), and a good night writes nothing to the log.
setlocal
set err=C:\PCB\MEMROLL.ERR
set bulletin=C:\PCB\GEN\THANKS
for %%b in ("%bulletin%") do set new=%%~dpbMEMROLL.$$$

rem The new bulletin is written beside the old one, which callers go on
rem reading and a failed night leaves as it was. Input from NUL: a line short
rem of an argument ends at once with exit code 99, where the help screen
rem would wait for a key.
"C:\PCB\BIN\memroll.exe" "C:\PCB\MAIN\USERS" "%new%" 20 <NUL >NUL 2>"%err%"
set code=%errorlevel%
if not "%code%"=="0" goto failed

rem A good run: move /y puts the new bulletin in the old one's place at once.
move /y "%new%" "%bulletin%" >NUL 2>>"%err%"
if errorlevel 1 goto kept
if exist "%new%" goto kept
exit /b 0

:kept
set code=2
set what=the new bulletin could not replace the old
goto log
:failed
set what=exit code %code%
if "%code%"=="1" set what=exit code 1: the USERS file
if "%code%"=="2" set what=exit code 2: the bulletin file
if "%code%"=="3" set what=exit code 3: the security level
if "%code%"=="4" set what=exit code 4: the title file
if "%code%"=="5" set what=exit code 5: the caption file
if "%code%"=="99" set what=exit code 99: an argument is missing
if "%code%"=="9009" set what=not started: no C:\PCB\BIN\memroll.exe
:log
>>"C:\PCB\MEMROLL.LOG" echo %date% %time% memroll: %what%
type "%err%" >>"C:\PCB\MEMROLL.LOG"
rem What the failed night wrote goes; the old bulletin stays as it was.
if exist "%new%" del /f /a "%new%"
exit /b %code%
