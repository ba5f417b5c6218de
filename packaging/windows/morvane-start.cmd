@echo off
rem Starts the recommendation service in a minimised console of its own (on 127.0.0.1:8765, the address the window
rem asks), then the window. Close the service's console, or press Ctrl+C in it, to stop the service.
rem The zip holds this script in GBK, the code page of a Chinese Windows console, so that its Chinese message reads
rem right there; every line it prints in Chinese is followed by the same in English.
setlocal
cd /d "%~dp0"
rem ===== THE REAL RECOMMENDATION SERVICE: put its address after the = sign on the next line, for example
rem ===== set "MORVANE_UPSTREAM=https://recommend.example.com:8443" (scheme, host, optional port, no path).
rem ===== Left empty, the bundled word list (corpus.txt) answers.
set "MORVANE_UPSTREAM="
if not exist morvane.exe goto unpacked
if not exist morvane-recomd.exe goto window
if not "%MORVANE_UPSTREAM%"=="" goto gateway
start "morvane-recomd" /min morvane-recomd.exe --listen 127.0.0.1:8765 --corpus corpus.txt
goto window
:gateway
start "morvane-recomd" /min morvane-recomd.exe --listen 127.0.0.1:8765 --upstream "%MORVANE_UPSTREAM%"
:window
start "Morvane" morvane.exe
exit /b 0

:unpacked
echo 找不到 morvane.exe：请先把整个压缩包解压到一个文件夹，再运行那里的 morvane-start.cmd。
echo morvane.exe is not here: unpack the whole zip into a folder first, then run morvane-start.cmd there.
pause
exit /b 1
