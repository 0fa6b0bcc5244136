// The loadable driver module is the whole static driver library linked with
// its version script; this unit only gives the module target a source.
