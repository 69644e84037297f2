# The files of the web page, relative to this folder; compiled into the programs under :/web.
set(TALVEN_WEB_FILES
    index.html
)
