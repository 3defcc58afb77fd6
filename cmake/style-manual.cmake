# Gives mandoc's HTML manual a look of its own: headings, which mandoc makes into links to
# themselves, read as headings, not as links. Run as cmake -DIN=... -DOUT=... -P.
file(READ ${IN} html)
string(REPLACE "</head>" "<style>
  body { font-family: system-ui, sans-serif; max-width: 50rem; margin: 1rem auto; padding: 0 1rem; }
  a.permalink { color: inherit; text-decoration: none; }
  h1, h2 { font-size: 1.2rem; margin-top: 1.5rem; }
  pre { background: #f2f2f2; padding: 0.5rem; overflow-x: auto; }
</style>
</head>" html "${html}")
file(WRITE ${OUT} "${html}")
