# The one build of the program that users run: scripts/run starts it and scripts/bench measures
# it, so that every figure is one of the program as started. Sourced by both.
GLIMRA_RELEASE_TYPE=RelWithDebInfo

# Configures a build folder for it; further arguments go to cmake.
release_configure() {
  local build="$1"
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$GLIMRA_RELEASE_TYPE" -DGLIMRA_TESTS=OFF "$@" >/dev/null
}
