@echo off
rem Finds the sources in the current folder that would write the same bank. Each source is
rem converted alone in a scratch folder, so every bank name is fmb2fxb's own, whatever the
rem code page and the name. Nothing in the current folder changes. Status 1 when two
rem sources share a bank.
setlocal
set "program=fmb2fxb"
if exist "%~dp0fmb2fxb.exe" set "program=%~dp0fmb2fxb.exe"
if exist "%CD%\fmb2fxb.exe" set "program=%CD%\fmb2fxb.exe"
set "scratch=%TEMP%\fmb2fxb-clashes-%RANDOM%%RANDOM%"
mkdir "%scratch%\banks"
if not exist "%scratch%\banks\" exit /b 2
set clashes=0
for %%f in (*.fmb) do call :convert "%%f"
rmdir /s /q "%scratch%"
if %clashes%==0 echo No two sources share a bank.
if %clashes%==0 exit /b 0
exit /b 1

rem Converts one source in the scratch folder and records the bank it writes.
:convert
mkdir "%scratch%\run"
copy /b "%~1" "%scratch%\run\" > nul
pushd "%scratch%\run"
"%program%" "%~1" > nul
for %%b in (*.fxb) do call :record "%~1" "%%b"
popd
rmdir /s /q "%scratch%\run"
exit /b

rem Each bank name has a folder, which holds the names of the sources that write it.
:record
if not exist "%scratch%\banks\%~2\" goto first
pushd "%scratch%\banks\%~2"
for %%s in (*) do echo "%~1" and "%%s" would both write "%~2"
popd
set /a clashes+=1
goto keep
:first
mkdir "%scratch%\banks\%~2"
:keep
type nul > "%scratch%\banks\%~2\%~1"
exit /b
