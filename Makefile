# SPDX-License-Identifier: GPL-2.0-or-later
.PHONY: demo check bench screenshots deb clean
demo:
	scripts/demo
check:
	scripts/check
bench:
	scripts/bench
screenshots:
	scripts/screenshots
deb:
	scripts/deb
clean:
	rm -rf build
