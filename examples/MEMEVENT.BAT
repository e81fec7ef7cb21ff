@ECHO OFF
REM MEMEVENT.BAT: the board's nightly event remakes the thank-you bulletin
REM with memroll, then starts the board again. Put your own paths in place
REM of the C:\PCB ones, your bulletin's name in place of THANKS and your
REM level in place of 20 (a title file, then a caption file, may follow the
REM level), make this the board's event batch file (or copy its lines into
REM yours), and keep BOARD, which starts the board, the last line.
REM
REM   C:\PCB\BIN\MEMROLL.EXE   memroll
REM   C:\PCB\MAIN\USERS        the board's USERS file
REM   C:\PCB\GEN\THANKS        the bulletin, for security level 20
REM   C:\PCB\GEN\MEMROLL.$$$   the night's new bulletin, until it takes the
REM                            bulletin's place: keep it in the same folder
REM   C:\PCB\MEMROLL.ERR       what went wrong on the last failed night
REM   C:\PCB\MEMROLL.LOG       every failed night: what, and the date
REM   C:\PCB\BOARD.BAT         starts the board
C:
CD \PCB

REM Input from NUL: a MEMROLL line short of an argument ends at once with
REM exit code 99, where it would wait all night at its help screen for a key.
REM With no arguments at all memroll ends with 99. If it does not, DOS could
REM not load it (too little memory, or no such file), and ERRORLEVEL still
REM holds the code of the program before it. After this 99, a MEMROLL that
REM is not loaded leaves 99 too, never the 0 of success.
C:\PCB\BIN\MEMROLL <NUL >NUL
IF ERRORLEVEL 100 GOTO NOLOAD
IF NOT ERRORLEVEL 99 GOTO NOLOAD

REM The new bulletin is written beside the old one, which callers go on
REM reading and a failed night leaves as it was.
C:\PCB\BIN\MEMROLL C:\PCB\MAIN\USERS C:\PCB\GEN\MEMROLL.$$$ 20 <NUL

REM IF ERRORLEVEL n holds for code n and every higher one: highest first.
IF ERRORLEVEL 255 GOTO E255
IF ERRORLEVEL 130 GOTO E130
IF ERRORLEVEL 99 GOTO E99
IF ERRORLEVEL 5 GOTO E5
IF ERRORLEVEL 4 GOTO E4
IF ERRORLEVEL 3 GOTO E3
IF ERRORLEVEL 2 GOTO E2
IF ERRORLEVEL 1 GOTO E1

REM A good run: the new bulletin takes the old one's place. DOS renames no
REM file over another, so the old one goes first and the new one takes its
REM name at once. A file that DEL or REN leaves where it is (read-only, or
REM hidden or system where they pass such files over, as MS-DOS's do) fails
REM the night instead, and the old bulletin stays.
IF NOT EXIST C:\PCB\GEN\MEMROLL.$$$ GOTO KEPT
IF EXIST C:\PCB\GEN\THANKS DEL C:\PCB\GEN\THANKS
IF EXIST C:\PCB\GEN\THANKS GOTO KEPT
REN C:\PCB\GEN\MEMROLL.$$$ THANKS
IF EXIST C:\PCB\GEN\MEMROLL.$$$ GOTO KEPT
GOTO BOARD

:NOLOAD
ECHO memroll: not loaded: too little memory or a wrong path>C:\PCB\MEMROLL.ERR
GOTO LOG
:E255
ECHO memroll: exit code 255: it needs a 386 or later>C:\PCB\MEMROLL.ERR
GOTO LOG
:E130
ECHO memroll: exit code 130: stopped by Ctrl-C>C:\PCB\MEMROLL.ERR
GOTO LOG
:E99
ECHO memroll: exit code 99: an argument is missing>C:\PCB\MEMROLL.ERR
GOTO LOG
:E5
ECHO memroll: exit code 5: the caption file>C:\PCB\MEMROLL.ERR
GOTO LOG
:E4
ECHO memroll: exit code 4: the title file>C:\PCB\MEMROLL.ERR
GOTO LOG
:E3
ECHO memroll: exit code 3: the security level>C:\PCB\MEMROLL.ERR
GOTO LOG
:E2
ECHO memroll: exit code 2: the bulletin file>C:\PCB\MEMROLL.ERR
GOTO LOG
:E1
ECHO memroll: exit code 1: the USERS file>C:\PCB\MEMROLL.ERR
GOTO LOG
:KEPT
ECHO memroll: the new bulletin could not replace the old>C:\PCB\MEMROLL.ERR
:LOG
REM What the failed night wrote goes, first, so that a disk it filled has
REM room for the log; the old bulletin stays as it was.
IF EXIST C:\PCB\GEN\MEMROLL.$$$ DEL C:\PCB\GEN\MEMROLL.$$$
REM The code, then DIR's line for MEMROLL.ERR: just written, its date and
REM time are now's. Plain DOS batch has no other way to a date that works
REM in every COMMAND.COM (DOSBox's has no DATE).
TYPE C:\PCB\MEMROLL.ERR >>C:\PCB\MEMROLL.LOG
DIR C:\PCB\MEMROLL.ERR >>C:\PCB\MEMROLL.LOG

:BOARD
BOARD
