# The fuzzing build, included only when asked for (-DVESKER_FUZZ=ON): the
# three programs with FUZZ_SANDBOX, so the builtins that reach outside the
# process end with an error instead of acting, under AddressSanitizer (and
# UndefinedBehaviorSanitizer, trapping). The compiler is chosen by the caller,
# normally afl-clang-fast++ (tests/fuzz/campaign.sh); any clang++ gives a
# sandboxed sanitizer build for replaying inputs by hand.
add_compile_definitions(FUZZ_SANDBOX=1)
set(VESKER_FUZZ_SANITIZE "-fsanitize=address,undefined" "-fno-sanitize-recover=undefined"
    "-fno-omit-frame-pointer")
add_compile_options(-g ${VESKER_FUZZ_SANITIZE})
add_link_options(-fsanitize=address,undefined)
