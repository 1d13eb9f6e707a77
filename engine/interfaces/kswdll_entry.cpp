// kswdll is the engine linked whole; this unit only gives the shared library a source of its own.
// What it exports is decided by kswdll.exports.
