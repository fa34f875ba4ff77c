/* search.rexx: index a directory and search it from REXX with Kwest.
 *
 *   LD_LIBRARY_PATH=build/rexx regina examples/search.rexx docs apple pie
 *
 * indexes the files under docs into example.idx, searches it for the words,
 * and lists the hits best first. The library must be found by the dynamic
 * loader (LD_LIBRARY_PATH, or an installed librxkwest.so), and the program
 * must be run by the regina executable.
 */
parse arg dir words
if dir = '' | words = '' then do
  say 'usage: regina search.rexx directory word ...'
  exit 1
end

if RxFuncAdd('rxkwLoadFuncs', 'rxkwest', 'rxkwLoadFuncs') \= 0 then do
  say 'cannot load the Kwest library:' RxFuncErrMsg()
  exit 1
end
call rxkwLoadFuncs

/* Index quietly: mode 0 discards the progress lines. */
code = rxkwEmulate('-i "'dir'" -f example.idx -v 0')
if code \= 0 then call fail 'indexing failed with result' code

/* Search, capturing the answer in the stem hits. */
code = rxkwEmulate('-w' words '-f example.idx', 1, 'hits')
if code \= 0 then call fail 'the search failed with result' code

do i = 1 to hits.0
  select
    when left(hits.i, 1) = '#' then do
      if left(hits.i, 17) = '# Number of hits:' then say strip(substr(hits.i, 18)) 'hit(s)'
    end
    when left(hits.i, 4) = 'err:' then say substr(hits.i, 6)
    when hits.i = '.' then leave
    otherwise
      /* A hit: rank, path, title in double quotes, size. */
      parse var hits.i rank path ' "' title '" ' size
      say right(rank, 5) title '('path',' size 'bytes)'
  end
end

call rxkwUnloadFuncs
exit 0

fail:
  say arg(1)
  call rxkwUnloadFuncs
  exit 1
