.PHONY: demo check bench screenshots clean
demo:
	scripts/demo
check:
	scripts/check
bench:
	scripts/bench
screenshots:
	scripts/screenshots
clean:
	rm -rf build
