# The web page's files, relative to this folder; compiled into the programs as Qt resources under :/web.
set(TALVEN_WEB_FILES
    favicon.svg
    index.html
    style.css
    js/api.js
    js/app.js
    js/diagram.js
    js/dom.js
    js/faults.js
    js/live.js
    js/numbers.js
    js/texts.js
)
