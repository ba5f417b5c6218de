@echo off
rem Starts the recommendation service in a minimised console of its own (on 127.0.0.1:8765, the address the window
rem asks), then the window. Close the service's console, or press Ctrl+C in it, to stop the service.
setlocal
cd /d "%~dp0"
rem ===== THE REAL RECOMMENDATION SERVICE: put its address after the = sign on the next line, for example
rem ===== set "MORVANE_UPSTREAM=https://recommend.example.com:8443" (scheme, host, optional port, no path).
rem ===== Left empty, the bundled word list (corpus.txt) answers.
set "MORVANE_UPSTREAM="
if not exist morvane-recomd.exe goto window
if not "%MORVANE_UPSTREAM%"=="" goto gateway
start "morvane-recomd" /min morvane-recomd.exe --listen 127.0.0.1:8765 --corpus corpus.txt
goto window
:gateway
start "morvane-recomd" /min morvane-recomd.exe --listen 127.0.0.1:8765 --upstream "%MORVANE_UPSTREAM%"
:window
start "Morvane" morvane.exe
