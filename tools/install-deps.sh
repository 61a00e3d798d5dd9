#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked:
#   tools/install-deps.sh sample   build the programs and run the samples (tools/sample.sh)
#   tools/install-deps.sh [test]   that, and build and run the tests, the fuzz
#                                  targets and the package check (tools/test.sh)
set -euo pipefail

want=${1:-test}
# The build, and examples/bootsetup-images.sh (mkfs.fat and mtools make its images).
packages=(cmake g++ ninja-build pkg-config libpng-dev libsixel-dev libqpdf-dev scdoc gzip dosfstools mtools)
case $want in
sample) ;;
test)
  # GoogleTest; poppler-utils reads the PDFs back as a printer would; the
  # package check builds the package (dpkg-dev, file) and lints it.
  packages+=(libgtest-dev poppler-utils dpkg-dev file lintian man-db)
  # The sanitizer build and the fuzz targets in it (tools/test.sh,
  # tools/fuzz.sh) are clang's, with its libFuzzer.
  packages+=(clang-14 libclang-rt-14-dev)
  ;;
*)
  echo "usage: tools/install-deps.sh [sample|test]" >&2
  exit 2
  ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
