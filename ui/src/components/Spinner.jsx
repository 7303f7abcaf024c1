import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import { faBolt } from '@fortawesome/free-solid-svg-icons';

export default function Spinner({ className = '' }) {
  return (
    <div className={`flex items-center justify-center ${className}`} role="status" aria-label="Loading">
      <FontAwesomeIcon icon={faBolt} size="2x" className="text-blue-500 animate-spin-slow" />
    </div>
  );
}
