# Sourced by the scripts: shared build settings.
ODX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ODX_BUILD=${ODX_BUILD:-$ODX_ROOT/build}
# Heavy geometry translation units take up to 2 GB each: keep jobs within memory.
_mem_gb=$(awk '/MemTotal/ {printf "%d", $2/1048576}' /proc/meminfo)
_jobs=$(nproc)
[ $((_mem_gb / 2)) -lt "$_jobs" ] && _jobs=$((_mem_gb / 2))
[ "$_jobs" -lt 1 ] && _jobs=1
ODX_JOBS=${ODX_JOBS:-$_jobs}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ODX_ROOT")}
# The compiler cache lives outside the build folder (XDG_CACHE_HOME points there), so
# every checkout and build folder on the machine shares it.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
# Runtime caches stay inside the build folder.
export POCL_CACHE_DIR=${POCL_CACHE_DIR:-$ODX_BUILD/pocl-cache}
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$ODX_BUILD/cache}
odx_configure() {
  cmake -S "$ODX_ROOT" -B "$ODX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}
