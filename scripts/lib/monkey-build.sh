# Sourced by scripts/monkey.sh and scripts/powercut.sh: finds the build folder
# of $VELTO_PRESET (default release) in CMakePresets.json and builds what the
# monkey drives. Sets $build.
preset=${VELTO_PRESET:-release}
build=$(sed -n "s/.*\"name\": \"$preset\".*\"binaryDir\": \"\${sourceDir}\/\([^\"]*\)\".*/\1/p" CMakePresets.json)
build=${build:-build}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target veltomonkey veltosim veltoplayer velto_demo_small image_data image_sheets
