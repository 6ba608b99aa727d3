;; A counter that survives the end of the program: each run resumes the
;; portal file counter.portal, counts one more run and saves the portal again.
;;
;;   out/full/vesker-full examples/counter.scm     prints "run number 1"
;;   out/full/vesker-full examples/counter.scm     prints "run number 2"
;;
;; A portal carries the global variables bound to data (not procedures) from
;; one run to the next. vesker-full and vesker-gc write it as a text file of
;; define forms; vesker-lite writes an image of its heap, so each program
;; reads only portals it wrote itself.
;;
;; A portal keeps every binding a name has had, and after resuming the
;; oldest of them is in force; so runs is defined only when there is no
;; portal to resume, and changed afterwards with set!.

(if (not (portal-resume "counter.portal"))
    (define runs 0))
(set! runs (+ runs 1))
(display "run number ")
(display runs)
(newline)
(portal-save "counter.portal")
