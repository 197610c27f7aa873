# Thin wrapper: the real work lives in scripts/ and CMake.
.PHONY: run test build package uninstall clean

run:
	@scripts/run.sh

test:
	@scripts/test.sh

build:
	@scripts/build.sh build

package:
	@scripts/package.sh build

uninstall:
	@scripts/uninstall.sh

clean:
	rm -rf build build-test
