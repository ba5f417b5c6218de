@echo off
rem Starts the local recommendation service when it is beside the program, then the window.
cd /d "%~dp0"
if exist morvane-recomd.exe start "morvane-recomd" /min morvane-recomd.exe
start "" morvane.exe
