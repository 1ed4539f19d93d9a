# BRELL's entry points. `make test` is what CI runs.
BUILD   ?= build
RELEASE ?= build-release
JOBS    ?= 2

.PHONY: deps configure build check test tidy fuzz demo bench clean

# NODEPS=1 skips it (scripts/test has just run it).
deps:
	@[ -n "$(NODEPS)" ] || scripts/install-deps

# Both builds are clang's. A folder configured with another compiler starts afresh:
# CMake forgets every other setting when the compiler changes.
clang_folder = if [ -f $(1)/CMakeCache.txt ] && ! grep -qx 'CMAKE_CXX_COMPILER:[A-Z]*=.*clang++[-0-9]*' $(1)/CMakeCache.txt; \
  then rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; fi

# The test build: clang, AddressSanitizer and UndefinedBehaviorSanitizer, compiled in
# batches, with libFuzzer's coverage hooks in everything, so that the tests and the fuzz
# targets share one build.
configure: deps
	@$(call clang_folder,$(BUILD))
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DBRELL_SANITIZE=ON -DBRELL_FUZZ=ON -DBRELL_UNITY=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The source checks come first: they take about a second and name the file to fix.
check: deps
	@scripts/check-layers
	@scripts/check-sources
	@tests/scripts/check-layers-planted
	@scripts/check-format

# Stage by stage (scripts/test), printing each stage's elapsed time at the end.
test:
	@BUILD=$(BUILD) JOBS=$(JOBS) scripts/test

# clang-tidy over every source file (make test checks those changed since the last commit).
tidy: configure
	@BUILD=$(BUILD) JOBS=$(JOBS) scripts/check-tidy --all

# Every fuzz target for a minute; FUZZ_SECONDS=600 make fuzz for longer.
fuzz: build
	@FUZZ_BUILD=$(BUILD) JOBS=$(JOBS) scripts/fuzz $(or $(FUZZ_SECONDS),60)

# The programs as installed, built by the compiler the tests ran under.
release: deps
	@$(call clang_folder,$(RELEASE))
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DBRELL_TESTS=OFF -DBRELL_BENCH=ON >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

demo: release
	@scripts/demo $(RELEASE)/bin

bench: release
	@scripts/bench $(RELEASE)/bin

clean:
	@rm -rf $(BUILD) $(RELEASE)

# Installs brell, brell-memory-host and the companion extension's source copy under
# PREFIX (PREFIX=~/.local for your account only), with the list of what it wrote, so
# that uninstall removes exactly those files. Then `brell install` links the browsers.
PREFIX ?= /usr/local
INSTALLED = $(PREFIX)/share/brell/installed-files.txt
.PHONY: install uninstall

install: release
	@cmake --install $(RELEASE) --prefix $(PREFIX)
	@mkdir -p $(PREFIX)/share/brell
	@cp $(RELEASE)/install_manifest.txt $(INSTALLED)
	@echo "Installed in $(PREFIX). Next: $(PREFIX)/bin/brell install"

uninstall:
	@test -f $(INSTALLED) || { echo "Nothing installed by make install in $(PREFIX)."; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -f "$$f"; done < $(INSTALLED)
	@rm -f $(INSTALLED)
	@find $(PREFIX)/share/brell -depth -type d -empty -delete 2>/dev/null || true
	@echo "Removed BRELL from $(PREFIX)."
