// Where device nodes live (below_dev.h) as the tests set it. Included by
// tests only.
#pragma once

// Points DevRoot() at another directory, so that tests can make a /dev of
// their own; a null argument puts back the real one.
void SetDevRootForTesting(const char *devRoot);
