# cmake -DSOURCE=README.md -DOUTPUT=doc/README.md -P installedreadme.cmake
# The README as the package installs it, in /usr/share/doc/zentrivo/ beside the
# documents it links, which are compressed there (docs/RELIABILITY.md is
# RELIABILITY.md.gz), and above the docs/ folder with its pictures and files; a note
# in front says where the source tree's build/bin/ programs are.
file(READ "${SOURCE}" text)
string(REGEX REPLACE "\\]\\(docs/([A-Za-z0-9_.-]+)\\.md\\)" "](\\1.md.gz)" text "${text}")
string(REGEX REPLACE "`docs/([A-Za-z0-9_.-]+)\\.md`" "`\\1.md.gz`" text "${text}")
string(FIND "${text}" "\n" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${text}" 0 ${end} title)
string(SUBSTRING "${text}" ${end} -1 rest)
file(WRITE "${OUTPUT}" "${title}
*This is the copy of the README that the zentrivo package installs. The programs
that it runs from `build/bin/` of a source tree are on the PATH here
(`/usr/bin/zentrivo`, `cuctl`, `cu-sim`); the documents it links are beside it in
`/usr/share/doc/zentrivo/`, compressed, and the pictures, `docs/sweep.csv` and
`docs/cuctl-session.py` in its `docs/` folder. The commands of `./dev.sh` need the
source tree.*
${rest}")
