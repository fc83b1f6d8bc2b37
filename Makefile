# SPDX-License-Identifier: GPL-2.0-or-later
.PHONY: demo check tidy bench screenshots deb clean
demo:
	scripts/demo
check:
	scripts/check
tidy:
	scripts/tidy
bench:
	scripts/bench
screenshots:
	scripts/screenshots
deb:
	scripts/deb
clean:
	rm -rf build
