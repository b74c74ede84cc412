@rem Stand-in of the repository's launch script tools/run/play-tavo.cmd, run by cmd.exe /d /c.
@rem It starts the built game with its arguments ("-30" or "-60") and ends with the game's own
@rem exit code, a crash's exception code included.
@"%~dp0..\..\tavo\build\200\boot-mirel\tavo.exe" %*
@exit /b %errorlevel%
