# Sourced by the scripts that keep builds between runs (the compiler cache, the Windows
# libraries): the folder outside the clone that holds them. TV7R45_CACHE_DIR, else
# /var/cache/tv7r45 for root, else ~/.cache/tv7r45.
if [[ -n "${TV7R45_CACHE_DIR:-}" ]]; then
  cache_root=$TV7R45_CACHE_DIR
elif [[ $(id -u) -eq 0 ]]; then
  cache_root=/var/cache/tv7r45
else
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/tv7r45
fi
