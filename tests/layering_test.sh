#!/bin/sh
# The interpreter knows nothing of Qt: no file of core, reader, eval, prims, host or the
# turtle layer includes a Qt header. Usage: layering_test.sh SOURCE_DIR
cd "$1/src" || exit 2
hits=$(grep -ln '#include <Q' core/* reader/* eval/* prims/* host/* \
    graphics/graphics.* graphics/ibmterm.* graphics/surface_ops.h 2>/dev/null)
if [ -n "$hits" ]; then
    echo "Qt headers included by the interpreter: $hits"
    echo "0 passed, 1 failed"
    exit 1
fi
echo "1 passed, 0 failed"
