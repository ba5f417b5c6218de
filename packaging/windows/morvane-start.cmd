@echo off
rem Starts the local recommendation service in a minimised console of its own (on 127.0.0.1:8765, the address the
rem window asks, with the corpus beside it), then the window. Close the service's console, or press Ctrl+C in it,
rem to stop the service.
cd /d "%~dp0"
if exist morvane-recomd.exe start "morvane-recomd" /min morvane-recomd.exe --listen 127.0.0.1:8765 --corpus corpus.txt
start "Morvane" morvane.exe
