;;; case: a write-file that runs out of room returns #f and leaves the old contents
; A file size limit stands in for a full disk; no temporary file is left.
; setup: printf 'old' > f
; setup: (ulimit -f 4; trap '' XFSZ; printf '(define (grow s n) (if (= n 0) s (grow (string-append s s) (- n 1))))(display (write-file "f" (grow "0123456789" 10)))' | "$VESKER" > result.txt)
; setup: ls > files.txt
(display (file->string "result.txt"))
(newline)
(display (file->string "files.txt"))
(file->string "f")
; expect: #f
; expect: f
; expect: files.txt
; expect: result.txt
; expect: "old"

;;; case: write-file keeps what the name is: a link, a hard-linked file, a device, the permissions
; Through a symbolic link the file it names is replaced and the link stays;
; a file with two names is written in place, so both see the new text; a
; device is written in place; a replaced file keeps its permissions; a
; directory is refused.
; setup: printf old > target; ln -s target link; printf old > one; ln one two; printf old > mode; chmod 640 mode; mkdir dir
; setup: printf '(display (list (write-file "link" "L") (write-file "one" "H") (write-file "/dev/null" "N") (write-file "mode" "M") (write-file "dir" "D")))' | "$VESKER" > result.txt
; setup: { test -L link && echo link; stat -c %a mode; } > facts.txt
(display (file->string "result.txt"))
(newline)
(display (file->string "facts.txt"))
(list (file->string "target") (file->string "two") (file->string "mode"))
; expect: (#t #t #t #t #f)
; expect: link
; expect: 640
; expect: ("L" "H" "M")
