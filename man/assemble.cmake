# cmake -DPAGE=in -DREFERENCE=fragment -DOUTPUT=page -P assemble.cmake
# Puts the directive reference into the configuration page where its
# @DIRECTIVE_REFERENCE@ line stands.
file(READ ${PAGE} page)
file(READ ${REFERENCE} reference)
string(REPLACE "@DIRECTIVE_REFERENCE@\n" "${reference}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
