// A small, seeded generator (xorshift32), so that a failing batch comes back:
// random(seed) gives a function of n that draws from [0, n).
"use strict";
module.exports = function random(seed) {
  let x = seed >>> 0 || 1;
  return (n) => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x % n;
  };
};
