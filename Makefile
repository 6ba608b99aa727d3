# Thin driver for CMake. `make run` builds and starts the interpreter;
# `make check` builds and runs every test.
OUT ?= out
JOBS ?= $(shell nproc)
# The builds CMake starts are make runs of their own; without this each one
# says which directory it enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: all run check clean

all:
	cmake -S . -B $(OUT) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(OUT) -j $(JOBS)

run: all
	$(OUT)/full/vesker-full -i

check: all
	cd $(OUT) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(OUT)
