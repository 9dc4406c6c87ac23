# Settings shared by the project's scripts. Sourced, not run.
# The local Firebird server's administrator password used by the run and test
# scripts. It is a local development setting, never built into the program;
# override it in the environment.
: "${KOLMIRA_SYSDBA_PASSWORD:=masterkey}"
export KOLMIRA_SYSDBA_PASSWORD
