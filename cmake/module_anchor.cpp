// The module's code lives in zentrova_core; this file only gives the module target a source.
