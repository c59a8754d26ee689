# Runs inside `cmake --install`: writes the desktop entry for the prefix of
# this install. In: QN_APP_ID, QN_BINDIR (relative to the prefix, or
# absolute), QN_ENTRY_TEMPLATE, QN_ENTRY_OUTPUT; CMAKE_INSTALL_PREFIX as the
# install step sets it (DESTDIR is not part of where the program will run).
if(IS_ABSOLUTE "${QN_BINDIR}")
  set(program "${QN_BINDIR}/quennith-launcher")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${QN_BINDIR}/quennith-launcher")
endif()

# TryExec holds the path as a plain string value; Exec holds it as one quoted
# argument: `"`, `` ` ``, `$` and `\` escaped with a backslash, `%` doubled,
# and then every backslash of the value doubled again as a string value.
string(REPLACE "\\" "\\\\" try_exec "${program}")
set(argument "${program}")
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "\"" "\\\"" argument "${argument}")
string(REPLACE "`" "\\`" argument "${argument}")
string(REPLACE "$" "\\$" argument "${argument}")
string(REPLACE "%" "%%" argument "${argument}")
string(REPLACE "\\" "\\\\" argument "${argument}")
set(QN_EXEC "\"${argument}\"")
set(QN_TRY_EXEC "${try_exec}")
configure_file("${QN_ENTRY_TEMPLATE}" "${QN_ENTRY_OUTPUT}" @ONLY)
