# Shared by the build scripts: the ccache settings and one build tree per configuration.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ondrel-ccache}
# Hits across clones at other paths (CI builds a fresh clone of the same sources).
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# configure NAME [cmake options...]: creates or refreshes build/NAME.
configure() {
  local name=$1; shift
  cmake -S "$root" -B "$root/build/$name" -G Ninja \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}
